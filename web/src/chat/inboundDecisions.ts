// Every envelope the server delivers, live or by sync, is decided here: what becomes a chat
// line, and whether the sync cursor may move past it. Nothing here throws: every failure is an
// outcome. Hold (advanceCursor false) is for failures a later retry can cure.
import type { Envelope } from '../contract/serverContract';
import type { IdentityChangeRecord } from '../e2ee/identityChange';
import type { PairwiseSessions } from '../e2ee/pairwise';
import { type ParsedPlaintext, parsePlaintextPayload, validClientTime } from '../e2ee/plaintextPayload';
import { IMAGE_PLACEHOLDER } from '../e2ee/sealing';
import { type ClientSignalPayload, decodeSignalPayload } from '../e2ee/signalPayload';
import { describeError, parseIdentityChangeError } from '../native/errorTexts';
import { openMessage } from '../native/sessions';
import type { ConversationMessage, MessageKind } from './chatTypes';

export interface InboundOutcome {
  message: ConversationMessage | null;
  error?: string;
  advanceCursor?: boolean;
  callKey?: { callId: string; roomKey: string };
  identityChange?: IdentityChangeRecord;
  skdmProcessed?: boolean;
  skdmEpochAdopted?: boolean;
  skdmConversationId?: string;
}

export const SAFETY_NUMBER_LINE = '[message blocked — safety number changed]';
export const GROUP_NOT_AVAILABLE = 'group messages cannot be opened by this version yet';
export const SKDM_NEEDS_SESSION =
  'group key (SKDM) needs a prekey session — open 1:1 chat, Reset crypto both sides, re-open the group';

const SESSION_FAILURES = ['decrypt failed', 'session not found', 'no bound peer identity', 'session has no bound'];

const matchesAny = (text: string, patterns: string[]) => {
  const lower = text.toLowerCase();
  return patterns.some((pattern) => lower.includes(pattern));
};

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

function safetyNumberMessage(envelope: Envelope, now: number): ConversationMessage {
  return { ...baseLine(envelope), body: SAFETY_NUMBER_LINE, ts: arrivalTime(envelope, now), status: 'blocked', blocked: true };
}

function receivedMessage(envelope: Envelope, payload: ParsedPlaintext, now: number): ConversationMessage {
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

const undecryptable = (envelope: Envelope, reason: string, error: string, now: number): InboundOutcome => ({
  message: undecryptableMessage(envelope, reason, now),
  error,
});

/** Group envelopes wait for the group orchestration: held, with an undecryptable line. */
export function openGroupEnvelope(envelope: Envelope, now = Date.now()): InboundOutcome {
  return { ...undecryptable(envelope, GROUP_NOT_AVAILABLE, GROUP_NOT_AVAILABLE, now), advanceCursor: false };
}

export interface InboundContext {
  sessions: PairwiseSessions;
  localUserId: string;
  now?: () => number;
  log?: (message: string) => void;
}

export async function processInboundEnvelope(envelope: Envelope, context: InboundContext): Promise<InboundOutcome> {
  const now = (context.now ?? Date.now)();
  const log = context.log ?? (() => undefined);
  const sessions = context.sessions;
  const s = envelope.senderId;
  const d = envelope.senderDeviceId;
  if (s === context.localUserId) return { message: null };
  if (envelope.contentType === 'signal_sender_key') return openGroupEnvelope(envelope, now);

  let payload: ClientSignalPayload;
  try {
    payload = decodeSignalPayload(envelope.ciphertext);
  } catch (reason) {
    const text = describeError(reason);
    return undecryptable(envelope, text, text, now);
  }

  try {
    const handshake =
      payload.kind === 'prekey' ||
      (payload.kind === 'skdm' &&
        payload.senderIdentityPublicB64 !== undefined &&
        payload.senderEkPublicB64 !== undefined);
    let sessionHandle: string;
    if (handshake) {
      // Our initiator always uses a one-time prekey; a handshake without one would make the
      // native responder consume the oldest prekey, so anyone could burn them.
      if (
        payload.kind === 'prekey' &&
        (payload.senderIdentityPublicB64 === undefined ||
          payload.senderEkPublicB64 === undefined ||
          payload.receiverOpkPublicB64 === undefined)
      ) {
        return undecryptable(envelope, 'prekey missing handshake fields', 'prekey payload missing handshake fields', now);
      }
      sessionHandle = await sessions.getInboundSession({
        peerUserId: s,
        peerDeviceId: d,
        senderIdentityPublicB64: payload.senderIdentityPublicB64 ?? '',
        senderEkPublicB64: payload.senderEkPublicB64 ?? '',
        receiverOpkPublicB64: payload.receiverOpkPublicB64,
        forceRebuild: true,
      });
    } else {
      const existing = await sessions.findExistingSession(s, d);
      if (!existing) {
        if (payload.kind === 'skdm') {
          return {
            ...undecryptable(envelope, SKDM_NEEDS_SESSION, 'no session for inbound SKDM', now),
            skdmProcessed: false,
            skdmConversationId: payload.conversationId ?? envelope.conversationId,
          };
        }
        log('no-session inbound — hold cursor for retry');
        return { message: null, error: 'no session for inbound message', advanceCursor: false };
      }
      sessionHandle = existing.sessionHandle;
    }

    if (payload.kind === 'skdm') {
      const reason = 'SKDM process failed — Reset crypto with this contact, then re-send a group message';
      return {
        ...undecryptable(envelope, reason, 'SKDM process failed', now),
        skdmProcessed: false,
        skdmConversationId: payload.conversationId ?? envelope.conversationId,
      };
    }

    const opened = await openMessage({
      sessionHandle,
      ciphertextB64: payload.sealedB64,
      peerUserId: s,
      claimedIdentityPublicB64: payload.kind === 'prekey' ? (payload.senderIdentityPublicB64 ?? null) : null,
    });
    if (opened.status === 'identity_changed' || opened.status === 'blocked') {
      const outcome: InboundOutcome = { message: safetyNumberMessage(envelope, now) };
      if (opened.storedIdentityPublicB64 && opened.newIdentityPublicB64) {
        outcome.identityChange = {
          peerUserId: opened.peerUserId ?? s,
          storedIdentityPublicB64: opened.storedIdentityPublicB64,
          newIdentityPublicB64: opened.newIdentityPublicB64,
        };
      }
      return outcome;
    }
    if (opened.status !== 'ok' || opened.plaintext === null) {
      sessions.markPeerForRekey(s);
      log('open envelope failed (hold cursor)');
      return { message: null, error: `open status ${opened.status}`, advanceCursor: false };
    }
    sessions.clearRekeyMark(s);
    const plaintext = parsePlaintextPayload(opened.plaintext);
    if (plaintext.callKey || plaintext.type === 'call_key') {
      const outcome: InboundOutcome = { message: null };
      if (plaintext.callKey) outcome.callKey = plaintext.callKey;
      return outcome;
    }
    sessions.markPeerConfirmed(s);
    return { message: receivedMessage(envelope, plaintext, now) };
  } catch (reason) {
    const text = describeError(reason);
    if (matchesAny(text, SESSION_FAILURES)) sessions.markPeerForRekey(s);
    const change = parseIdentityChangeError(text);
    if (change.kind === 'identity_key_changed') {
      return {
        message: safetyNumberMessage(envelope, now),
        identityChange: {
          peerUserId: change.peerUserId || s,
          storedIdentityPublicB64: change.storedIdentityPublicB64,
          newIdentityPublicB64: change.newIdentityPublicB64,
        },
      };
    }
    if (matchesAny(text, [...SESSION_FAILURES, 'no session'])) {
      log('open envelope failed (hold cursor)');
      return { message: null, error: text, advanceCursor: false };
    }
    return { ...undecryptable(envelope, text, text, now), advanceCursor: true };
  }
}
