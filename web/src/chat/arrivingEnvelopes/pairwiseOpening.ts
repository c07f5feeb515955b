// An arriving envelope opened: the group branch, or the pairwise one (the session it opens
// through, a sender key distribution, a message, and a failure read once). Nothing here throws:
// every failure is an outcome, and one a later retry can cure holds the envelope.
import type { Envelope } from '../../contract/serverContract';
import { parsePlaintextPayload } from '../../e2ee/plaintextPayload';
import { type ClientSignalPayload, decodeSignalPayload } from '../../e2ee/signalPayload';
import { describeError, type NativeError, readNativeError } from '../../native/errorTexts';
import { openMessage } from '../../native/sessions';
import { openGroupEnvelope } from './groupOpening';
import {
  type InboundContext,
  type InboundOutcome,
  receivedMessage,
  safetyNumberMessage,
  type SessionArrival,
  undecryptable,
} from './inboundOutcome';
import { installSkdm, skdmWithoutSession } from './skdmArrival';

/** Native failures of a pairwise session that a new session cures: the peer is re-keyed and the envelope held. */
const SESSION_FAILURES: ReadonlySet<NativeError['kind']> = new Set([
  'decrypt_failed',
  'session_not_found',
  'no_bound_peer_identity',
]);

const noLog = (): void => undefined;

export async function processInboundEnvelope(envelope: Envelope, context: InboundContext): Promise<InboundOutcome> {
  const now = (context.now ?? Date.now)();
  if (envelope.senderId === context.localUserId) return { message: null };
  if (envelope.contentType === 'signal_sender_key') return openGroupEnvelope(envelope, context);
  let payload: ClientSignalPayload;
  try {
    payload = decodeSignalPayload(envelope.ciphertext);
  } catch (reason) {
    const text = describeError(reason);
    return undecryptable(envelope, text, text, now);
  }
  try {
    const session = await sessionFor(envelope, payload, context, now);
    if (typeof session !== 'string') return session;
    const arrival = { envelope, payload, sessionHandle: session, context, now };
    return await (payload.kind === 'skdm' ? installSkdm(arrival) : openPairwiseMessage(arrival));
  } catch (reason) {
    return failedOpening(envelope, reason, context, now);
  }
}

/**
 * The handle of the session the envelope opens through: the one its handshake sets up, or the
 * one kept with its sender's device; an outcome when there is none to open it through.
 */
async function sessionFor(
  envelope: Envelope,
  payload: ClientSignalPayload,
  context: InboundContext,
  now: number,
): Promise<string | InboundOutcome> {
  const s = envelope.senderId;
  const d = envelope.senderDeviceId;
  const handshake =
    payload.kind === 'prekey' ||
    (payload.kind === 'skdm' && payload.senderIdentityPublicB64 !== undefined && payload.senderEkPublicB64 !== undefined);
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
    return context.sessions.getInboundSession({
      peerUserId: s,
      peerDeviceId: d,
      senderIdentityPublicB64: payload.senderIdentityPublicB64 ?? '',
      senderEkPublicB64: payload.senderEkPublicB64 ?? '',
      receiverOpkPublicB64: payload.receiverOpkPublicB64,
      forceRebuild: true,
      localUserId: context.localUserId,
    });
  }
  const existing = await context.sessions.findExistingSession(s, d);
  if (existing) return existing.sessionHandle;
  if (payload.kind === 'skdm') return skdmWithoutSession(envelope, payload, now);
  (context.log ?? noLog)('no-session inbound — hold cursor for retry');
  return { message: null, error: 'no session for inbound message', advanceCursor: false };
}

/** A message (or the handshake's first one) opened through its session: a line, a call key, or a blocked line. */
async function openPairwiseMessage({ envelope, payload, sessionHandle, context, now }: SessionArrival): Promise<InboundOutcome> {
  const sessions = context.sessions;
  const s = envelope.senderId;
  const d = envelope.senderDeviceId;
  const open = (handle: string) =>
    openMessage({
      sessionHandle: handle,
      ciphertextB64: payload.sealedB64,
      peerUserId: s,
      claimedIdentityPublicB64: payload.kind === 'prekey' ? (payload.senderIdentityPublicB64 ?? null) : null,
    });
  let handle = sessionHandle;
  let opened;
  try {
    opened = await (context.inTurn ? context.inTurn(() => open(sessionHandle)) : open(sessionHandle));
  } catch (reason) {
    // Crossed handshakes: the line may have been sealed under the other session of the device.
    const alternate = sessions.alternateSessionFor(s, d, sessionHandle);
    if (alternate === undefined || readNativeError(reason).kind !== 'decrypt_failed') throw reason;
    opened = await open(alternate);
    handle = alternate;
  }
  if (opened.status === 'ok') await sessions.openedThroughOwn(s, d, handle);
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
    (context.log ?? noLog)('open envelope failed (hold cursor)');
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
}

/**
 * A rejection of the pairwise opening, read once: a changed identity key gives the safety-number
 * line, a session failure re-keys the peer and holds the envelope, anything else passes with the
 * undecryptable line.
 */
function failedOpening(envelope: Envelope, reason: unknown, context: InboundContext, now: number): InboundOutcome {
  const s = envelope.senderId;
  const text = describeError(reason);
  const failure = readNativeError(reason);
  if (SESSION_FAILURES.has(failure.kind)) context.sessions.markPeerForRekey(s);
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
    (context.log ?? noLog)('open envelope failed (hold cursor)');
    return { message: null, error: text, advanceCursor: false };
  }
  return { ...undecryptable(envelope, text, text, now), advanceCursor: true };
}
