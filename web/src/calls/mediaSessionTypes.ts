// The shapes shared by the call media backends: one participant entry, the media session of the
// active call and the parameters it is opened with.

export type ConnectionQualityLabel = 'excellent' | 'good' | 'poor' | 'unknown';

export interface CallParticipant {
  /** The participant's identity in the media room, taken to be its user id. */
  identity: string;
  label: string;
  isLocal: boolean;
  isSpeaking: boolean;
  isMuted: boolean;
  connectionQuality: ConnectionQualityLabel;
}

export type CallBackend = 'native' | 'js';

export interface CallMediaSession {
  backend: CallBackend;
  nativeHandle?: string;
  setMuted(muted: boolean): Promise<void>;
  isMuted(): boolean;
  disconnect(): Promise<void>;
  isE2EEEnabled(): boolean;
  getParticipants(): CallParticipant[];
}

export interface MediaConnectParams {
  backend: CallBackend;
  callId: string;
  /** The media server's address. */
  url: string;
  /** The room access token. */
  token: string;
  roomKeyB64?: string | null;
  useE2ee: boolean;
  e2eeRequired: boolean;
  /** The own user id. */
  localIdentity?: string | null;
  resolveLabel?: (identity: string) => string | null | undefined;
  onParticipantsChanged?: (participants: CallParticipant[]) => void;
  /** In-page backend only: where remote audio plays (else one hidden element per track). */
  remoteAudioEl?: HTMLMediaElement;
}
