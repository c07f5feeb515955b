// What the chat session reads from the account and the realtime connection, and the part of the
// session its sending and history helpers work on (the session implements it).
import type { GroupCrypto } from '../e2ee/groupCrypto';
import type { PairwiseSessions } from '../e2ee/pairwise';
import type { RealtimeClient } from '../realtime/RealtimeClient';
import type { MessageHandlers } from '../realtime/realtimeTypes';
import type { ChatHistory } from './chatHistory';
import type { ChatSnapshot } from './chatTypes';
import type { GroupPort, GroupSendPort } from './groupPort';

export interface ChatAuthPort {
  getSnapshot(): {
    session: { userId: string; deviceId: string; sessionId: string; apiBaseUrl: string } | null;
    apiBaseUrl: string;
  };
  subscribe(listener: () => void): () => void;
  getAccessToken(): Promise<string | null>;
}

/** The part of the realtime client the chat uses. */
export type ChatClient = Pick<RealtimeClient, 'isAuthenticated' | 'sendMessage' | 'sendGroupMessage' | 'requestSync'>;

export interface ChatRealtimePort {
  getSnapshot(): { authenticated: boolean; client: ChatClient | null };
  subscribe(listener: () => void): () => void;
  registerMessageHandlers(handlers: MessageHandlers): () => void;
}

export type { ChatAccount } from './chatTypes';

/** The state and the lines of the session, as its sending works on them. */
export interface ChatCore {
  readonly auth: ChatAuthPort;
  readonly sessions: PairwiseSessions;
  readonly groupCrypto: GroupCrypto;
  /** The peer of each known direct conversation. */
  readonly directPeers: Map<string, string>;
  getSnapshot(): ChatSnapshot;
  update(change: Partial<ChatSnapshot>): void;
  /** Keeps the window from hearing of changes for a moment; the answer ends the hold. */
  holdViews(): () => void;
  localUserId(): string | null;
  client(): ChatClient | null;
  isAuthenticated(): boolean;
  groupPort(): GroupPort | null;
  groupSendPort(): GroupSendPort | null;
  /** The lines of the session and their store. */
  readonly history: ChatHistory;
}
