// What the opening of one arriving envelope gives (an outcome: its line, if any, and what else it
// carried), the lines an outcome may hold, and what the openings are handed. Nothing here throws.
import type { Envelope } from '../../contract/serverContract';
import type { GroupCrypto } from '../../e2ee/groupCrypto';
import type { IdentityChangeRecord } from '../../e2ee/identityChange';
import type { PairwiseSessions } from '../../e2ee/pairwise';
import { type ParsedPlaintext, validClientTime } from '../../e2ee/plaintextPayload';
import { IMAGE_PLACEHOLDER } from '../../e2ee/sealing';
import type { ClientSignalPayload } from '../../e2ee/signalPayload';
import type { ConversationMessage, MessageKind } from '../chatTypes';
import type { GroupPort } from '../groupPort';

export interface InboundOutcome {
  message: ConversationMessage | null;
  error?: string;
  /** False holds the envelope: a later retry can cure what failed. */
  advanceCursor?: boolean;
  callKey?: { callId: string; roomKey: string };
  identityChange?: IdentityChangeRecord;
  skdmProcessed?: boolean;
  skdmEpochAdopted?: boolean;
  skdmConversationId?: string;
  /** A group envelope waiting for its sender's key: kept for a retry, never dropped. */
  groupWaiting?: boolean;
  /** The local group state was made again: the own key has to reach every member. */
  groupStateRecreated?: string;
  /** The undecryptable line is shown: no retry will open this envelope. */
  showBlocked?: boolean;
}

export interface InboundContext {
  sessions: PairwiseSessions;
  localUserId: string;
  groupCrypto?: GroupCrypto;
  groups?: GroupPort | null;
  now?: () => number;
  log?: (message: string) => void;
  /**
   * Sends the message's opening in its turn: several envelopes may be opening at once, and a
   * session opens its messages only in their order (a number it has passed is gone for good).
   */
  inTurn?: <T>(open: () => Promise<T>) => Promise<T>;
}

/** An envelope of a pairwise session, decoded and with the handle of the session it opens through. */
export interface SessionArrival {
  envelope: Envelope;
  payload: ClientSignalPayload;
  sessionHandle: string;
  context: InboundContext;
  now: number;
}

export const SAFETY_NUMBER_LINE = '[message blocked — safety number changed]';

function arrivalTime(envelope: Envelope, now: number): number {
  const parsed = Date.parse(envelope.serverTs);
  return Number.isNaN(parsed) ? now : parsed;
}

function baseLine(envelope: Envelope): Omit<ConversationMessage, 'body' | 'ts' | 'status'> {
  return {
    id: envelope.id,
    envelopeId: envelope.id,
    clientMsgId: envelope.clientMsgId,
    conversationId: envelope.conversationId,
    direction: 'in',
    serverTs: envelope.serverTs,
    peerUserId: envelope.senderId,
  };
}

export function undecryptableMessage(envelope: Envelope, reason: string, now = Date.now()): ConversationMessage {
  return {
    ...baseLine(envelope),
    body: `[undecryptable — ${reason}]`,
    ts: arrivalTime(envelope, now),
    status: 'blocked',
    blocked: true,
  };
}

export function safetyNumberMessage(envelope: Envelope, now: number): ConversationMessage {
  return { ...baseLine(envelope), body: SAFETY_NUMBER_LINE, ts: arrivalTime(envelope, now), status: 'blocked', blocked: true };
}

export function receivedMessage(envelope: Envelope, payload: ParsedPlaintext, now: number): ConversationMessage {
  const kind: MessageKind =
    payload.type === 'image' || payload.type === 'file' || payload.type === 'link_preview' ? payload.type : 'text';
  const line: ConversationMessage = {
    ...baseLine(envelope),
    body: payload.body === '' && kind === 'image' ? IMAGE_PLACEHOLDER : payload.body,
    ts: validClientTime(payload.tsClient) ?? arrivalTime(envelope, now),
    status: 'received',
    kind,
  };
  if (payload.media) {
    const { blobId, mime, size, sha256, fileKey, fileNonce } = payload.media;
    line.media = { blobId, mime, size, sha256, fileKey, fileNonce };
  }
  if (payload.link) {
    const { url, title, thumbnailBlobId } = payload.link;
    line.link = { url };
    if (title !== undefined) line.link.title = title;
    if (thumbnailBlobId !== undefined) line.link.thumbnailBlobId = thumbnailBlobId;
  }
  return line;
}

export const undecryptable = (envelope: Envelope, reason: string, error: string, now: number): InboundOutcome => ({
  message: undecryptableMessage(envelope, reason, now),
  error,
});

/**
 * The last try of an envelope held for a retry: one that still yields only its undecryptable
 * line (a group line whose key or epoch never came) passes with that line shown, instead of
 * being held for ever or passed unseen.
 */
export function settleLastTry(outcome: InboundOutcome): InboundOutcome {
  if (outcome.advanceCursor !== false || outcome.message?.status !== 'blocked') return outcome;
  return { ...outcome, advanceCursor: true, groupWaiting: false, showBlocked: true };
}
