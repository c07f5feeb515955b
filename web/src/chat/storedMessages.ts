// A chat line as a native message record (its payload is the StoredMessagePayload JSON text),
// and back.
import type { StoredMessageRecord } from '../native/types';
import type { ConversationMessage, MessageKind, MessageStatus } from './chatTypes';

const STATUSES: readonly string[] = ['pending', 'sent', 'failed', 'received', 'blocked'];
const KINDS: readonly string[] = ['text', 'image', 'file', 'link_preview'];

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
  return JSON.stringify(payload);
}

export function toStoredRecord(line: ConversationMessage): StoredMessageRecord {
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

export function fromStoredRecord(record: StoredMessageRecord): ConversationMessage | null {
  let payload: unknown;
  try {
    payload = JSON.parse(record.payload);
  } catch {
    return {
      id: record.id,
      clientMsgId: record.id,
      conversationId: record.conversationId,
      direction: 'in',
      body: record.payload,
      ts: record.serverTs,
      status: 'received',
      peerUserId: record.peerUserId ?? '',
    };
  }
  if (payload === null || typeof payload !== 'object') return null;
  const fields = payload as Record<string, unknown>;
  if (fields.v !== 1 || typeof fields.body !== 'string') return null;
  const statusText = text(fields.status) ?? record.sendState;
  const status = (STATUSES.includes(statusText) ? statusText : 'received') as MessageStatus;
  const line: ConversationMessage = {
    id: record.id,
    clientMsgId: text(fields.clientMsgId) ?? record.id,
    conversationId: record.conversationId,
    direction: fields.direction === 'out' ? 'out' : 'in',
    body: fields.body,
    ts: typeof fields.ts === 'number' ? fields.ts : record.serverTs,
    status,
    peerUserId: text(fields.peerUserId) ?? record.peerUserId ?? '',
    blocked: status === 'blocked',
  };
  const envelopeId = text(fields.envelopeId);
  if (envelopeId !== undefined) line.envelopeId = envelopeId;
  const serverTs = text(fields.serverTs);
  if (serverTs !== undefined) line.serverTs = serverTs;
  const kind = text(fields.kind);
  if (kind !== undefined && KINDS.includes(kind)) line.kind = kind as MessageKind;
  if (fields.media !== null && typeof fields.media === 'object') line.media = fields.media as ConversationMessage['media'] & object;
  if (fields.link !== null && typeof fields.link === 'object') line.link = fields.link as ConversationMessage['link'] & object;
  return line;
}
