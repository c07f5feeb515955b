// Wrappers of the native call commands. Each sends exactly its argument object and lets the
// native error text through unchanged; only the capability query checks for the shell first.
import { invoke, isDesktop } from '../platform/bridge';
import { callCommands } from './commands';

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

export interface CallSessionStartRequest {
  callId: string;
  livekitUrl: string;
  routingToken: string;
  e2eeRequired: boolean;
  useE2ee: boolean;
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
  return invoke<CallMediaCapability>(callCommands.mediaCapability, {});
}

export async function callKeyGenerate(callId: string): Promise<string> {
  const answer = await invoke<{ roomKeyB64: string }>(callCommands.keyGenerate, { request: { callId } });
  return answer.roomKeyB64;
}

export async function callKeyInstall(callId: string, roomKeyB64: string): Promise<void> {
  await invoke(callCommands.keyInstall, { request: { callId, roomKeyB64 } });
}

export async function callKeyWait(callId: string, timeoutMs: number): Promise<void> {
  await invoke(callCommands.keyWait, { request: { callId, timeoutMs } });
}

/** Clears one call's key, or every key when no call id is given. */
export async function callKeyClear(callId?: string | null): Promise<void> {
  await invoke(callCommands.keyClear, { request: { callId: callId ?? null } });
}

export function callSessionStart(request: CallSessionStartRequest): Promise<NativeCallSessionState> {
  return invoke<NativeCallSessionState>(callCommands.sessionStart, { request });
}

export async function callSessionSetMuted(muted: boolean): Promise<void> {
  await invoke(callCommands.sessionSetMuted, { request: { muted } });
}

export async function callSessionDisconnect(): Promise<void> {
  await invoke(callCommands.sessionDisconnect, {});
}

export function callSessionGetState(handle: string): Promise<NativeCallSessionState> {
  return invoke<NativeCallSessionState>(callCommands.sessionGetState, { request: { handle } });
}
