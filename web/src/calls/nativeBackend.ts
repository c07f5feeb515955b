// The native media backend: the desktop program's one call session, wrapped as a CallMediaSession.
import type { CallSessionStartRequest, NativeCallSessionState } from '../native/calls';
import type { CallMediaConnectParams, CallMediaSession, CallParticipant, NativeCallState, ResolveLabel } from './mediaBackend';
import { shortIdLabel } from './mediaBackend';

export interface NativeCallCommands {
  callKeyInstall(callId: string, roomKeyB64: string): Promise<void>;
  callSessionStart(request: CallSessionStartRequest): Promise<NativeCallSessionState>;
  callSessionSetMuted(muted: boolean): Promise<void>;
  callSessionDisconnect(): Promise<void>;
  callSessionGetState(handle: string): Promise<NativeCallSessionState>;
}

export function labelNativeParticipants(
  state: Pick<NativeCallState, 'participants'>,
  resolveLabel: ResolveLabel,
  localIdentity: string,
): CallParticipant[] {
  return state.participants.map((entry) => {
    const local = entry.isLocal || entry.identity === localIdentity;
    const resolved = resolveLabel(entry.identity);
    const label = local ? (resolved ?? 'You') : (resolved ?? entry.name);
    return {
      identity: entry.identity,
      label: label || shortIdLabel(entry.identity),
      isLocal: entry.isLocal,
      isSpeaking: entry.isSpeaking,
      isMuted: entry.isMuted,
      connectionQuality: 'unknown',
    };
  });
}

export function wrapNativeSession(
  state: NativeCallState,
  commands: NativeCallCommands,
  resolveLabel: ResolveLabel,
  localIdentity: string,
): CallMediaSession {
  let muted = state.muted;
  let e2ee = state.e2eeEnabled;
  let participants = labelNativeParticipants(state, resolveLabel, localIdentity);
  return {
    backend: 'native',
    nativeHandle: state.handle,
    async setMuted(next: boolean) {
      await commands.callSessionSetMuted(next);
      muted = next;
    },
    isMuted: () => muted,
    disconnect: () => commands.callSessionDisconnect(),
    isE2EEEnabled: () => e2ee,
    getParticipants: () => participants,
    _applyState(next: NativeCallState) {
      muted = next.muted;
      e2ee = next.e2eeEnabled;
      participants = labelNativeParticipants(next, resolveLabel, localIdentity);
    },
  };
}

export async function openNativeCallMedia(params: CallMediaConnectParams, commands: NativeCallCommands): Promise<CallMediaSession> {
  if ((params.useE2ee || params.e2eeRequired) && params.roomKeyB64) await commands.callKeyInstall(params.callId, params.roomKeyB64);
  const state = await commands.callSessionStart({
    callId: params.callId,
    livekitUrl: params.url,
    routingToken: params.token,
    e2eeRequired: params.e2eeRequired,
    useE2ee: params.useE2ee,
  });
  const session = wrapNativeSession(state, commands, params.resolveLabel, params.localIdentity);
  params.onParticipantsChanged(session.getParticipants());
  return session;
}

/** The native session's fresh participant list, or null for a session that is not native. */
export async function refreshNativeParticipants(
  session: CallMediaSession,
  commands: Pick<NativeCallCommands, 'callSessionGetState'>,
): Promise<CallParticipant[] | null> {
  if (session.backend !== 'native' || !session.nativeHandle || !session._applyState) return null;
  const state = await commands.callSessionGetState(session.nativeHandle);
  session._applyState(state);
  return session.getParticipants();
}
