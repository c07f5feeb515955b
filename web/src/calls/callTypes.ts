// The shapes call control works with: its configuration, the server and media sides it is given,
// the environment the provider keeps current, and its snapshot.
import type { CallJoin, ServerConfig } from '../contract/serverContract';
import type { CallKeyStore } from './callKeyStore';
import type { CallUiState } from './callState';
import type { KeyDeliveries, KeyDeliverySessions, KeySendClient } from './keyDelivery';
import type { BackendDecision, CallMediaConnectParams, CallMediaSession, CallParticipant } from './mediaBackend';

export interface CallConfig {
  calls_enabled: boolean;
  calls_e2ee: boolean;
}

/** The server's call endpoints (failures are thrown with the text the state shows). */
export interface CallsApi {
  getServerConfig(apiBaseUrl: string, accessToken: string): Promise<Pick<ServerConfig, 'featureFlags'>>;
  createCall(apiBaseUrl: string, accessToken: string, conversationId: string, media: 'audio'): Promise<CallJoin>;
  acceptCall(apiBaseUrl: string, accessToken: string, callId: string): Promise<CallJoin>;
  endCall(apiBaseUrl: string, accessToken: string, callId: string): Promise<unknown>;
}

/** The media side: backend choice, opening media and the native wrappers call control uses. */
export interface CallMediaApi {
  chooseCallBackend(required: boolean): Promise<BackendDecision>;
  openCallMedia(params: CallMediaConnectParams): Promise<CallMediaSession>;
  refreshNativeParticipants(
    session: CallMediaSession,
    resolveLabel: (identity: string) => string | null,
    localIdentity: string,
  ): Promise<CallParticipant[] | null>;
  callKeyInstall(callId: string, roomKeyB64: string): Promise<unknown>;
  callKeyClear(callId: string | null): Promise<unknown>;
  callSessionDisconnect(): Promise<unknown>;
}

export interface CallSessions extends KeyDeliverySessions {
  getOutboundSession(request: { apiBaseUrl: string; accessToken: string; peerUserId: string }): Promise<unknown>;
}

/** What call control reads from the signed-in page; the provider keeps it current. */
export interface CallEnvironment {
  userId: string | null;
  apiBaseUrl: string;
  getAccessToken: () => Promise<string | null>;
  client: (KeySendClient & { isAuthenticated(): boolean }) | null;
  authenticated: boolean;
  requestCatchUpSync: () => void;
  sessions: CallSessions | null;
}

export interface CallControllerDeps {
  api: CallsApi;
  media: CallMediaApi;
  keyStore: CallKeyStore;
  deliveries: KeyDeliveries;
  generateRoomKey: () => { roomKeyB64: string };
  now?: () => number;
  console?: Pick<Console, 'info' | 'warn'>;
}

export interface GroupCallArgs {
  conversationId: string;
  memberUserIds: string[];
  groupLabel?: string | null;
  memberLabels?: Readonly<Record<string, string>> | ReadonlyMap<string, string>;
}

export interface CallSnapshot extends CallUiState {
  callsEnabled: boolean | null;
}
