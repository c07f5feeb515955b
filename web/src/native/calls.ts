// Wrappers of the native call commands. Each sends exactly its argument object and lets the
// native error text through unchanged; only the capability query checks for the shell first.
import { isDesktop } from '../platform/bridge';
import { invokeNative as invoke } from '../platform/nativeInvoke';
import type {
  CallMediaCapability,
  CallSessionStartRequest,
  NativeCallSessionState,
} from '../contract/nativeCommands';

export type {
  CallMediaCapability,
  CallSessionStartRequest,
  NativeCallParticipantState,
  NativeCallSessionState,
} from '../contract/nativeCommands';

/** The payload of "call://event". */
export interface NativeCallEvent {
  callId: string;
  handle: string;
  kind: string;
}

export const CALL_EVENT = 'call://event';

export async function callMediaCapability(): Promise<CallMediaCapability | null> {
  if (!isDesktop()) return null;
  return invoke('call_media_capability');
}

export async function callKeyGenerate(callId: string): Promise<string> {
  return (await invoke('call_key_generate', { request: { callId } })).roomKeyB64;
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
  return invoke('call_session_start', { request });
}

export async function callSessionSetMuted(muted: boolean): Promise<void> {
  await invoke('call_session_set_muted', { request: { muted } });
}

export async function callSessionDisconnect(): Promise<void> {
  await invoke('call_session_disconnect');
}

export function callSessionGetState(handle: string): Promise<NativeCallSessionState> {
  return invoke('call_session_get_state', { request: { handle } });
}
