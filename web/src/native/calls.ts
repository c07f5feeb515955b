// Wrappers of the native call commands. Each sends exactly its argument object and lets the
// native error text through unchanged; only the capability query checks for the shell first.
// The capability, key and session answers are built natively as plain JSON objects: their shapes
// below are what the page reads of them.
import { isDesktop } from '../platform/bridge';
import { invokeNative as invoke } from '../platform/nativeInvoke';
import type { CallSessionStartRequest } from '../contract/nativeCommands';

export type { CallSessionStartRequest } from '../contract/nativeCommands';

/** The capability answer; the page reads only `nativeLivekit` and `nativeE2ee`. */
export interface CallMediaCapability {
  backend?: string;
  nativeLivekit: boolean;
  nativeE2ee: boolean;
  mic?: unknown;
}

export interface NativeCallParticipantState {
  identity: string;
  name: string;
  isLocal: boolean;
  isSpeaking: boolean;
  isMuted: boolean;
}

/** The native call-session state object. */
export interface NativeCallSessionState {
  handle: string;
  callId?: string;
  muted: boolean;
  e2eeEnabled: boolean;
  connectionState?: string;
  participants: NativeCallParticipantState[];
}

/** The payload of "call://event". */
export interface NativeCallEvent {
  callId: string;
  handle: string;
  kind: string;
}

export const CALL_EVENT = 'call://event';

export async function callMediaCapability(): Promise<CallMediaCapability | null> {
  if (!isDesktop()) return null;
  return (await invoke('call_media_capability')) as CallMediaCapability;
}

export async function callKeyGenerate(callId: string): Promise<string> {
  const answer = (await invoke('call_key_generate', { request: { callId } })) as { roomKeyB64: string };
  return answer.roomKeyB64;
}

export async function callKeyInstall(callId: string, roomKeyB64: string): Promise<void> {
  await invoke('call_key_install', { request: { callId, roomKeyB64 } });
}

export async function callKeyWait(callId: string, timeoutMs: number): Promise<void> {
  await invoke('call_key_wait', { request: { callId, timeoutMs } });
}

/** Clears one call's key, or every key when no call id is given. */
export async function callKeyClear(callId?: string | null): Promise<void> {
  await invoke('call_key_clear', { request: { callId: callId ?? null } });
}

export function callSessionStart(request: CallSessionStartRequest): Promise<NativeCallSessionState> {
  return invoke('call_session_start', { request }) as Promise<NativeCallSessionState>;
}

export async function callSessionSetMuted(muted: boolean): Promise<void> {
  await invoke('call_session_set_muted', { request: { muted } });
}

export async function callSessionDisconnect(): Promise<void> {
  await invoke('call_session_disconnect');
}

export function callSessionGetState(handle: string): Promise<NativeCallSessionState> {
  return invoke('call_session_get_state', { request: { handle } }) as Promise<NativeCallSessionState>;
}
