// Opening a call's media session through the chosen backend and making it the call's own, or
// closing it when the call ended or was replaced while the media came up.
import type { CallControlState, CallMediaTarget } from './callControlState';
import { CALL_TEXTS, isCallOn } from './callState';
import type { CallMediaSession, CallParticipant } from './mediaBackend';

export async function connectCallMedia(s: CallControlState, params: CallMediaTarget): Promise<void> {
  if ((params.useE2ee || params.e2eeRequired) && !params.roomKeyB64) throw new Error(CALL_TEXTS.keyNotInstalled);
  const { callId } = params;
  const stillThisCall = () =>
    (s.state.callId === null || s.state.callId === callId) && (s.state.phase === 'active' || s.state.phase === 'connecting');
  let session: CallMediaSession | null = null;
  const onParticipantsChanged = (participants: CallParticipant[]) => {
    if (!stillThisCall()) return;
    if (session !== null && s.media !== session && s.media !== null) return;
    s.set({
      participants,
      phase: 'active',
      connectedAt: s.state.connectedAt ?? s.now(),
    });
  };
  session = await s.deps.media.openCallMedia({
    ...params,
    localIdentity: s.env.userId ?? '',
    resolveLabel: s.resolveLabel,
    onParticipantsChanged,
  });
  s.connecting = false;
  if (!isCallOn(s.state.phase) || (s.state.callId !== null && s.state.callId !== callId)) {
    // the call ended or was replaced while the media came up: this session belongs to nobody
    closeLateSession(s, session);
    return;
  }
  s.media = session;
  s.set({
    phase: 'active',
    callId,
    muted: false,
    e2eeActive: session.isE2EEEnabled(),
    connectedAt: s.state.connectedAt ?? s.now(),
    error: null,
    participants: session.getParticipants(),
  });
}

function closeLateSession(s: CallControlState, session: CallMediaSession): void {
  // a late native session may only be closed while no other native media is up or coming,
  // since the native slot holds one session and closing is not per handle
  if (session.backend === 'native' && (s.media !== null || s.connecting)) {
    s.log.warn('[tessarin] late native call session left to the current call');
    return;
  }
  void session.disconnect().catch(() => undefined);
}

/** Mutes or unmutes the call's media; the state ends up showing what the session really did. */
export async function toggleMute(s: CallControlState): Promise<void> {
  const session = s.media;
  if (!session) return;
  const target = !session.isMuted();
  s.set({ muted: target });
  try {
    await session.setMuted(target);
  } catch {
    // the state shows what the session really did
  }
  if (s.media === session) s.set({ muted: session.isMuted() });
}
