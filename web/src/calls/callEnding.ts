// Ending a call and cleaning up after it: hanging up and declining, the server's word that a call
// is over, a direct peer going offline, and sign-out. The media goes down first and the server
// hears of the end after it, so the microphone is released without waiting for the server.
import type { CallRecord, PeerPresenceStatus } from '../contract/serverContract';
import type { CallControlState } from './callControlState';
import { isCallOn, shortId } from './callState';
import type { CallMediaSession } from './mediaBackend';

const END_STATUSES = new Set(['ended', 'rejected', 'missed', 'failed', 'busy']);

/** The server's status ends the call. */
export const isEndStatus = (status: CallRecord['status']) => END_STATUSES.has(status);

/** Forgets the media session and the call's set-up memory, without closing anything. */
export function detachCallMedia(s: CallControlState): CallMediaSession | null {
  const session = s.media;
  s.media = null;
  s.connecting = false;
  s.callRecord = null;
  s.pendingConnect = null;
  return session;
}

export async function teardownCall(s: CallControlState, callId: string | null): Promise<void> {
  const session = detachCallMedia(s);
  if (session) await session.disconnect().catch(() => undefined);
  await s.deps.media.callSessionDisconnect().catch(() => undefined);
  if (callId) await dropCallKeys(s, callId);
}

export async function endCallQuietly(s: CallControlState, callId: string): Promise<void> {
  try {
    const token = await s.env.getAccessToken();
    if (token) await s.deps.api.endCall(s.env.apiBaseUrl, token, callId);
  } catch {
    // the server ends a call nobody is in by itself
  }
}

/** Media first, then the server: the microphone is released without waiting for the server. */
export function endInBackground(s: CallControlState, callId: string | null, { endOnServer }: { endOnServer: boolean }): void {
  void teardownCall(s, callId).then(() => (endOnServer && callId ? endCallQuietly(s, callId) : undefined));
}

/** Drops the call's keys here and in the native key slot; settles once the native side has. */
function dropCallKeys(s: CallControlState, callId: string): Promise<unknown> {
  s.deps.keyStore.clear(callId);
  s.providerKeys.delete(callId);
  return s.deps.media.callKeyClear(callId).catch(() => undefined);
}

export function clearCallKeys(s: CallControlState, callId: string): void {
  void dropCallKeys(s, callId);
}

/** Every call key and key delivery of the session is dropped. */
function forgetAllKeys(s: CallControlState): void {
  s.deps.keyStore.clearAll();
  s.providerKeys.clear();
  s.deps.deliveries.clearAll();
}

/** Ends a call that is no longer on screen: its keys and the server, never the current media. */
export function endStale(s: CallControlState, callId: string): void {
  clearCallKeys(s, callId);
  void endCallQuietly(s, callId);
}

/** Cancels the running direct set-up; the caller ends its call when it had one. */
export function dropSetup(s: CallControlState): void {
  if (s.setup?.callId) s.setup.ended = true;
  s.setup = null;
}

export function rejectIncoming(s: CallControlState): void {
  const callId = s.state.callId ?? s.callRecord?.id ?? null;
  const wasActive = s.callRecord?.status === 'active';
  const group = s.isGroupCall();
  s.connecting = false;
  s.reset();
  void teardownCall(s, callId).then(() => {
    if (callId && !wasActive && !group) return endCallQuietly(s, callId);
    return undefined;
  });
}

export function endActive(s: CallControlState): void {
  const { kind, role } = s.state;
  const callId = s.currentCallId();
  const group = kind === 'group' || s.isGroupCall();
  dropSetup(s);
  s.reset();
  // a group callee only leaves; every other hang-up ends the call for everyone, after the
  // media is down
  endInBackground(s, callId, { endOnServer: !(group && role !== 'caller') });
}

/** The server says the call is over (its id is the current one, or none is current). */
export function endedByServer(s: CallControlState, callId: string): void {
  if (s.setup && s.setup.callId === callId) dropSetup(s);
  void teardownCall(s, callId);
  // A call that failed here is ended on the server, and the server's answer to that end
  // reaches this side too: the failure stays shown until it is dismissed.
  if (s.state.phase !== 'error') s.reset();
}

/** Only a change to "offline" that arrives during a direct call ends it. */
export function followPresence(s: CallControlState, presence: Readonly<Record<string, PeerPresenceStatus>>): void {
  const before = s.presence;
  s.presence = presence;
  const { kind, phase, peerUserId } = s.state;
  if (kind === 'group' || !peerUserId) return;
  if (phase !== 'active' && phase !== 'outgoing' && phase !== 'connecting' && phase !== 'incoming') return;
  if (presence[peerUserId] !== 'offline' || before[peerUserId] === 'offline') return;
  const callId = s.currentCallId();
  s.log.info(`[tessarin] peer offline during call — ending local toast ${shortId(peerUserId)} ${shortId(callId)}`);
  dropSetup(s);
  s.reset();
  endInBackground(s, callId, { endOnServer: true });
}

/** "tessarin:before-logout": ends the call, clears every key, and always calls `done`. */
export async function beforeLogout(s: CallControlState, done: () => void): Promise<void> {
  try {
    const callId = s.currentCallId();
    const on = callId !== null && isCallOn(s.state.phase);
    dropSetup(s);
    await teardownCall(s, callId);
    if (on) await endCallQuietly(s, callId);
    forgetAllKeys(s);
    s.reset();
  } finally {
    done();
  }
}

/** The signed-in session is gone (sign-out without the event, or the provider unmounts). */
export function sessionGone(s: CallControlState): void {
  const callId = s.currentCallId();
  dropSetup(s);
  void teardownCall(s, callId);
  forgetAllKeys(s);
  s.configLoad.forget();
  s.reset();
  s.set({ callsEnabled: null });
}
