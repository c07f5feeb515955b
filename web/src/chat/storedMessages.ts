// A chat line as a native message record (its payload is the StoredMessagePayload JSON text),
// and back.
import { readLink, readMedia } from '../e2ee/payloadFields';
import type { StringPool } from '../lib/stringPool';
import type { PutLocalMessageRequest } from '../contract/nativeCommands';
import type { ConversationMessage, MessageKind, MessageStatus } from './chatTypes';

const STATUSES: readonly MessageStatus[] = ['pending', 'sent', 'failed', 'received', 'blocked'];
const KINDS: readonly MessageKind[] = ['text', 'image', 'file', 'link_preview'];

export function storedPayload(line: ConversationMessage): string {
  const payload: Record<string, unknown> = { v: 1, body: line.body, direction: line.direction, clientMsgId: line.clientMsgId };
  if (line.envelopeId !== undefined) payload.envelopeId = line.envelopeId;
  payload.peerUserId = line.peerUserId;
  payload.ts = line.ts;
  if (line.serverTs !== undefined) payload.serverTs = line.serverTs;
  payload.status = line.status;
  if (line.kind !== undefined) payload.kind = line.kind;
  if (line.media !== undefined) payload.media = line.media;
  if (line.link !== undefined) payload.link = line.link;
  if (line.sealedDigest !== undefined) payload.sealedDigest = line.sealedDigest;
  return JSON.stringify(payload);
}

export function toStoredRecord(line: ConversationMessage): PutLocalMessageRequest {
  const parsed = line.serverTs !== undefined ? Date.parse(line.serverTs) : Number.NaN;
  return {
    id: line.id,
    conversationId: line.conversationId,
    serverTs: Math.trunc(Number.isNaN(parsed) ? line.ts : parsed),
    sendState: line.status,
    peerUserId: line.peerUserId,
    payload: storedPayload(line),
  };
}

const text = (value: unknown) => (typeof value === 'string' ? value : undefined);

/**
 * The line a stored record holds, or null when its payload is not one. The payload is read
 * field by field through the same schemas as a received one: a line stored by an earlier
 * version, or a damaged one, gives a line of the declared types or none. With a pool, the ids that
 * repeat from line to line (conversation, peer) are shared, and the status and kind are the
 * constants: a history read in bulk keeps one compact record per line.
 */
export function fromStoredRecord(record: PutLocalMessageRequest, pool?: StringPool): ConversationMessage | null {
  const shared = (value: string) => (pool ? pool.get(value) : value);
  if (typeof record.payload !== 'string' || typeof record.id !== 'string' || typeof record.conversationId !== 'string') {
    return null;
  }
  let payload: unknown;
  try {
    payload = JSON.parse(record.payload);
  } catch {
    return {
      id: record.id,
      clientMsgId: record.id,
      conversationId: shared(record.conversationId),
      direction: 'in',
      body: record.payload,
      ts: record.serverTs,
      status: 'received',
      peerUserId: shared(record.peerUserId ?? ''),
    };
  }
  if (payload === null || typeof payload !== 'object') return null;
  const fields = payload as Record<string, unknown>;
  if (fields.v !== 1 || typeof fields.body !== 'string') return null;
  const statusText = text(fields.status) ?? record.sendState;
  const status = STATUSES.find((known) => known === statusText) ?? 'received';
  const clientMsgId = text(fields.clientMsgId);
  const line: ConversationMessage = {
    id: record.id,
    clientMsgId: clientMsgId === undefined || clientMsgId === record.id ? record.id : clientMsgId,
    conversationId: shared(record.conversationId),
    direction: fields.direction === 'out' ? 'out' : 'in',
    body: fields.body,
    ts: typeof fields.ts === 'number' && Number.isFinite(fields.ts) ? fields.ts : record.serverTs,
    status,
    peerUserId: shared(text(fields.peerUserId) ?? record.peerUserId ?? ''),
    blocked: status === 'blocked',
  };
  const envelopeId = text(fields.envelopeId);
  if (envelopeId !== undefined) line.envelopeId = envelopeId;
  const serverTs = text(fields.serverTs);
  if (serverTs !== undefined) line.serverTs = serverTs;
  const sealedDigest = text(fields.sealedDigest);
  if (sealedDigest !== undefined) line.sealedDigest = sealedDigest;
  const kind = KINDS.find((known) => known === fields.kind);
  if (kind !== undefined) line.kind = kind;
  const media = readMedia(fields.media);
  if (media !== undefined) line.media = media;
  const link = readLink(fields.link);
  if (link !== undefined) line.link = link;
  return line;
}
