// The native call session's "call://event"s: the room dropping ends the call, every other event
// refreshes the participant list, mute and encryption shown.
import { endInBackground } from './callEnding';
import type { CallControlState } from './callControlState';
import { CALL_TEXTS } from './callState';
import type { ParticipantRefresh } from './participantRefresh';

export interface NativeCallEventPayload {
  handle?: string;
  kind?: string;
}

export async function onNativeCallEvent(
  s: CallControlState,
  refresh: ParticipantRefresh,
  event: NativeCallEventPayload | null,
): Promise<void> {
  const session = s.media;
  if (!session || session.backend !== 'native') return;
  if (event?.kind === 'disconnected' && event.handle === session.nativeHandle) {
    const callId = s.state.callId;
    const direct = !s.isGroupCall();
    s.reset({ phase: 'error', error: CALL_TEXTS.mediaDisconnected });
    endInBackground(s, callId, { endOnServer: direct });
    return;
  }
  await refresh.request(
    session,
    () => s.media === session,
    async () => {
      try {
        const participants = await s.deps.media.refreshNativeParticipants(session, s.resolveLabel, s.env.userId ?? '');
        if (participants && s.media === session && (s.state.phase === 'active' || s.state.phase === 'connecting'))
          s.set({ participants, e2eeActive: session.isE2EEEnabled(), muted: session.isMuted() });
      } catch {
        // a failed refresh keeps the list as it was
      }
    },
  );
}
