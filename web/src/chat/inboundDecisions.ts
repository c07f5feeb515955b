// Every envelope the server delivers, live or by sync, is decided here: what becomes a chat
// line, and whether the sync cursor may move past it. Nothing here throws: every failure is an
// outcome. Hold (advanceCursor false) is for failures a later retry can cure.
import type { Envelope } from '../contract/serverContract';
import type { GroupCrypto } from '../e2ee/groupCrypto';
import type { IdentityChangeRecord } from '../e2ee/identityChange';
import type { PairwiseSessions } from '../e2ee/pairwise';
import { type ParsedPlaintext, parsePlaintextPayload, validClientTime } from '../e2ee/plaintextPayload';
import { IMAGE_PLACEHOLDER } from '../e2ee/sealing';
import { type ClientSignalPayload, decodeSignalPayload } from '../e2ee/signalPayload';
import { describeError, type NativeError, readNativeError } from '../native/errorTexts';
import { openMessage } from '../native/sessions';
import type { ConversationMessage, MessageKind } from './chatTypes';
import type { GroupPort } from './groupPort';

export interface InboundOutcome {
  message: ConversationMessage | null;
  error?: string;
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

export const SAFETY_NUMBER_LINE = '[message blocked — safety number changed]';
export const GROUP_REASONS: Readonly<Record<string, string>> = {
  epoch_mismatch:
    'group epoch mismatch — local group state is behind/ahead of peer (do not remint; need peer SKDM or recovery)',
  sender_key_missing: 'missing sender key — wait for that member\'s SKDM (or open 1:1 / rejoin while online)',
  decrypt_failed: 'group decrypt failed — peer may need to re-send SKDM after restart',
};
/** Statuses a later sender key cures: the envelope waits for it. */
const WAITING_STATUSES = new Set(['epoch_mismatch', 'sender_key_missing', 'decrypt_failed']);
/** A group line whose sender the server's member list does not hold either. */
export const OUTSIDER_REASON = 'group line from someone outside the group';
export const SKDM_REFUSED = 'sender key distribution refused (not a confirmed member of that group)';
export const SKDM_NEEDS_SESSION =
  'group key (SKDM) needs a prekey session — open 1:1 chat, Reset crypto both sides, re-open the group';

/** Native failures of a pairwise session that a new session cures: the peer is re-keyed and the envelope held. */
const SESSION_FAILURES: ReadonlySet<NativeError['kind']> = new Set([
  'decrypt_failed',
  'session_not_found',
  'no_bound_peer_identity',
]);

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

/** The group branch: a sender-key ciphertext, opened only from a member of a known group. */
export async function openGroupEnvelope(envelope: Envelope, context: InboundContext): Promise<InboundOutcome> {
  const now = (context.now ?? Date.now)();
  const s = envelope.senderId;
  const crypto = context.groupCrypto;
  if (!crypto) {
    const reason = 'group crypto unavailable';
    return { ...undecryptable(envelope, reason, reason, now), advanceCursor: false, groupWaiting: true };
  }
  if (context.groups && !context.groups.isMember(envelope.conversationId, s)) {
    // the roster may lag behind the server (or a member list pushed to this device alone may
    // have left the sender out): the server's list decides, and a line is never dropped unseen
    const standing = await context.groups.senderStanding(envelope.conversationId, s);
    if (standing === 'outsider') {
      return { ...undecryptable(envelope, OUTSIDER_REASON, OUTSIDER_REASON, now), advanceCursor: true, showBlocked: true };
    }
    if (standing === 'unsettled') {
      return { ...undecryptable(envelope, OUTSIDER_REASON, OUTSIDER_REASON, now), advanceCursor: false, groupWaiting: true };
    }
  }
  const open = () =>
    crypto.openGroupCiphertext({
      conversationId: envelope.conversationId,
      senderUserId: s,
      ciphertextB64: envelope.ciphertext,
      groupEpoch: envelope.groupEpoch ?? 0,
      localUserId: context.localUserId,
    });
  // The common case, a group whose state exists, costs the decryption alone; a state is made
  // (seeded with the local user, and the known members only when created) when there is none.
  let opened = await (context.inTurn ? context.inTurn(open) : open());
  if (opened.status === 'error' && readNativeError(opened.error).kind === 'group_not_initialized') {
    try {
      const known = context.groups?.memberIds(envelope.conversationId);
      await crypto.ensureGroupCrypto({
        conversationId: envelope.conversationId,
        localUserId: context.localUserId,
        initialMemberIds: [context.localUserId],
        ...(known ? { membersOnCreate: known } : {}),
      });
      opened = await open();
    } catch {
      // the decryption's answer says what is missing
    }
  }
  if (opened.status === 'ok' && 'body' in opened && opened.body !== '') {
    const payload: ParsedPlaintext = { body: opened.body };
    if (opened.tsClient !== undefined) payload.tsClient = opened.tsClient;
    if (opened.type !== undefined) payload.type = opened.type;
    if (opened.media) payload.media = opened.media;
    if (opened.link) payload.link = opened.link;
    return { message: receivedMessage(envelope, payload, now) };
  }
  const error = 'error' in opened ? opened.error : '';
  const reason = GROUP_REASONS[opened.status] ?? (error !== '' ? error : opened.status);
  const outcome: InboundOutcome = {
    ...undecryptable(envelope, reason, reason, now),
    advanceCursor: false,
    groupWaiting: WAITING_STATUSES.has(opened.status),
  };
  if ('stateRecreated' in opened && opened.stateRecreated) outcome.groupStateRecreated = envelope.conversationId;
  return outcome;
}

/**
 * The last try of an envelope held for a retry: one that still yields only its undecryptable
 * line (a group line whose key or epoch never came) passes with that line shown, instead of
 * being held for ever or passed unseen.
 */
export function settleLastTry(outcome: InboundOutcome): InboundOutcome {
  if (outcome.advanceCursor !== false || outcome.message?.status !== 'blocked') return outcome;
  return { ...outcome, advanceCursor: true, groupWaiting: false, showBlocked: true };
}

/** Opens a refused distribution through its pairwise session (so the session stays in step) and drops it. */
async function discardSkdm(sessionHandle: string, sealedB64: string, s: string, log: (message: string) => void) {
  try {
    await openMessage({ sessionHandle, ciphertextB64: sealedB64, peerUserId: s, claimedIdentityPublicB64: null });
  } catch (reason) {
    log(`refused SKDM did not open: ${describeError(reason)}`);
  }
}

export async function processInboundEnvelope(envelope: Envelope, context: InboundContext): Promise<InboundOutcome> {
  const now = (context.now ?? Date.now)();
  const log = context.log ?? (() => undefined);
  const sessions = context.sessions;
  const s = envelope.senderId;
  const d = envelope.senderDeviceId;
  if (s === context.localUserId) return { message: null };
  if (envelope.contentType === 'signal_sender_key') return openGroupEnvelope(envelope, context);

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
        localUserId: context.localUserId,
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
      const named = payload.conversationId ?? envelope.conversationId;
      const allowed =
        named === envelope.conversationId &&
        context.groupCrypto !== undefined &&
        context.groups != null &&
        (await context.groups.mayInstallSkdm(named, s));
      if (!allowed || context.groupCrypto === undefined) {
        log(`SKDM from ${s.slice(0, 8)} for ${named.slice(0, 8)} refused — discarded`);
        await discardSkdm(sessionHandle, payload.sealedB64, s, log);
        return { message: null, error: SKDM_REFUSED, skdmProcessed: false, skdmConversationId: named };
      }
      const groupCrypto = context.groupCrypto;
      const install = (handle: string) =>
        groupCrypto.processInboundSkdm({
          conversationId: named,
          localUserId: context.localUserId,
          sessionHandle: handle,
          sealedB64: payload.sealedB64,
          senderUserId: s,
          ...(context.groups?.memberIds(named) ? { membersOnCreate: context.groups.memberIds(named) ?? [] } : {}),
        });
      let installed = await install(sessionHandle);
      const alternate = sessions.alternateSessionFor(s, d, sessionHandle);
      if (!installed.ok && alternate !== undefined && readNativeError(installed.error).kind === 'decrypt_failed') {
        installed = await install(alternate);
        if (installed.ok) sessionHandle = alternate;
      }
      if (installed.ok) await sessions.openedThroughOwn(s, d, sessionHandle);
      if (installed.ok) {
        log(`SKDM installed${installed.epochAdopted ? ' (epoch adopted)' : ''}`);
        return { message: null, skdmProcessed: true, skdmEpochAdopted: installed.epochAdopted, skdmConversationId: named };
      }
      const reason = installed.error || 'SKDM process failed — Reset crypto with this contact, then re-send a group message';
      const outcome: InboundOutcome = {
        ...undecryptable(envelope, reason, installed.error || 'SKDM process failed', now),
        skdmProcessed: false,
        skdmConversationId: named,
      };
      if (installed.stateRecreated === true) outcome.groupStateRecreated = named;
      return outcome;
    }

    const open = (handle: string) =>
      openMessage({
        sessionHandle: handle,
        ciphertextB64: payload.sealedB64,
        peerUserId: s,
        claimedIdentityPublicB64: payload.kind === 'prekey' ? (payload.senderIdentityPublicB64 ?? null) : null,
      });
    let opened;
    try {
      const handle = sessionHandle;
      opened = await (context.inTurn ? context.inTurn(() => open(handle)) : open(handle));
    } catch (reason) {
      // Crossed handshakes: the line may have been sealed under the other session of the device.
      const alternate = sessions.alternateSessionFor(s, d, sessionHandle);
      if (alternate === undefined || readNativeError(reason).kind !== 'decrypt_failed') throw reason;
      opened = await open(alternate);
      sessionHandle = alternate;
    }
    if (opened.status === 'ok') await sessions.openedThroughOwn(s, d, sessionHandle);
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
    const failure = readNativeError(reason);
    if (SESSION_FAILURES.has(failure.kind)) sessions.markPeerForRekey(s);
    if (failure.kind === 'identity_key_changed') {
      return {
        message: safetyNumberMessage(envelope, now),
        identityChange: {
          peerUserId: failure.peerUserId || s,
          storedIdentityPublicB64: failure.storedIdentityPublicB64,
          newIdentityPublicB64: failure.newIdentityPublicB64,
        },
      };
    }
    if (SESSION_FAILURES.has(failure.kind)) {
      log('open envelope failed (hold cursor)');
      return { message: null, error: text, advanceCursor: false };
    }
    return { ...undecryptable(envelope, text, text, now), advanceCursor: true };
  }
}
