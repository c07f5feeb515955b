// The one interface behind which a call's media runs, whichever backend carries it: the native
// call session of the desktop program ("native") or the LiveKit room inside the page ("js").
// The call provider drives a `CallMediaSession`; the backend choice and `openCallMedia` pick and
// open one. The in-page backend is a module of its own that fulfils `PageMediaBackend`.

export type CallBackend = 'native' | 'js';

export type ConnectionQuality = 'excellent' | 'good' | 'poor' | 'unknown';

/** One entry of the participant list; the local participant always comes first. */
export interface CallParticipant {
  /** The identity in the media room, taken to be the participant's user id. */
  identity: string;
  label: string;
  isLocal: boolean;
  isSpeaking: boolean;
  isMuted: boolean;
  connectionQuality: ConnectionQuality;
}

/** The participant entry of the native state object. */
export interface NativeCallParticipant {
  identity: string;
  name: string;
  isLocal: boolean;
  isSpeaking: boolean;
  isMuted: boolean;
}

/** The native call-session state object; the page reads only these fields. */
export interface NativeCallState {
  handle: string;
  callId?: string;
  muted: boolean;
  e2eeEnabled: boolean;
  connectionState?: string;
  participants: NativeCallParticipant[];
}

/** The media of the one active call. */
export interface CallMediaSession {
  readonly backend: CallBackend;
  /** The native session's handle; native only. */
  readonly nativeHandle?: string;
  setMuted(muted: boolean): Promise<void>;
  isMuted(): boolean;
  disconnect(): Promise<void>;
  /** True only when the media is really encrypted with the room key. */
  isE2EEEnabled(): boolean;
  getParticipants(): CallParticipant[];
  /** Takes in a new native state object; native only. */
  _applyState?(state: NativeCallState): void;
}

export interface BackendDecision {
  allow: boolean;
  useE2ee: boolean;
  backend: CallBackend;
  /** Only when refused. */
  reason?: string;
}

/** What the page offers for in-page frame encryption. */
export interface PageE2eeProbe {
  hasCryptoSubtle: boolean;
  hasInsertableStreams: boolean;
  hasWorker: boolean;
  /** Undefined when it was not tested (only tested when the three others hold). */
  hasE2eeWorkerModule?: boolean;
}

export type ResolveLabel = (identity: string) => string | null;

/** Connect parameters of a media session. */
export interface CallMediaConnectParams {
  backend: CallBackend;
  callId: string;
  /** The LiveKit server address. */
  url: string;
  /** The room access token. */
  token: string;
  /** The room key as its 44-character base64 text, or null when there is none. */
  roomKeyB64: string | null;
  useE2ee: boolean;
  e2eeRequired: boolean;
  /** The own user id. */
  localIdentity: string;
  resolveLabel: ResolveLabel;
  onParticipantsChanged: (participants: CallParticipant[]) => void;
  /** In-page backend only: an audio element to play remote audio into. */
  remoteAudioEl?: HTMLAudioElement;
}

/**
 * The in-page backend's module. `connectLiveKitRoom` returns the wrapped room session (backend
 * "js") or rejects with one of the in-page failure texts; `canStartE2eeWorker` creates the
 * frame-encryption worker from its embedded asset, terminates it at once, and answers whether
 * that worked.
 */
export interface PageMediaBackend {
  connectLiveKitRoom(params: CallMediaConnectParams): Promise<CallMediaSession>;
  canStartE2eeWorker(): boolean;
  /** The frame-encryption worker's asset address, named when the worker fails to load. */
  readonly e2eeWorkerUrl: string;
}

/** "excellent", "good", "poor" or "unknown" from the library's text or number. */
export function mapConnectionQuality(value: unknown): ConnectionQuality {
  if (typeof value === 'string') {
    const text = value.toLowerCase();
    if (text === 'excellent') return 'excellent';
    if (text === 'good') return 'good';
    if (text === 'poor' || text === 'lost') return 'poor';
    return 'unknown';
  }
  if (value === 3) return 'excellent';
  if (value === 2) return 'good';
  if (value === 1 || value === 0) return 'poor';
  return 'unknown';
}

/** An id as a label: its first 8 characters and "…" when longer than 10, else whole. */
export function shortIdLabel(id: string): string {
  return id.length > 10 ? `${id.slice(0, 8)}…` : id;
}
