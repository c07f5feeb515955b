// The signed-in chat state outside React: conversations, the envelope queue, sync and sending.
import type { RealtimeHub } from '../realtime/realtimeHub';
import type { ChatActions, ChatSnapshot, ConversationMessage } from './chatTypes';

export interface ChatAuthPort {
  getSnapshot(): {
    session: { userId: string; deviceId: string; sessionId: string; apiBaseUrl: string } | null;
    apiBaseUrl: string;
  };
  subscribe(listener: () => void): () => void;
  getAccessToken(): Promise<string | null>;
}

const NO_LINES: readonly ConversationMessage[] = Object.freeze([]);

const INITIAL: ChatSnapshot = {
  messagesByConversation: {},
  syncStatus: 'idle',
  syncError: null,
  lastSyncAt: null,
  identityChange: null,
  sendError: null,
  groups: [],
  profileRefreshNonce: 0,
  groupCryptoHealth: {},
};

export class ChatSession implements ChatActions {
  private snapshot: ChatSnapshot = INITIAL;
  private readonly listeners = new Set<() => void>();

  constructor(
    readonly auth: ChatAuthPort,
    readonly hub: RealtimeHub | null,
  ) {}

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  };

  getSnapshot = (): ChatSnapshot => this.snapshot;

  protected update(change: Partial<ChatSnapshot>): void {
    this.snapshot = { ...this.snapshot, ...change };
    for (const listener of [...this.listeners]) listener();
  }

  attach(): void {
    // follows the session and the connection (built next)
  }

  detach(): void {
    this.snapshot = INITIAL;
  }

  messagesFor = (conversationId: string): readonly ConversationMessage[] =>
    this.snapshot.messagesByConversation[conversationId] ?? NO_LINES;

  loadLocalHistory = (conversationId: string): Promise<number> =>
    Promise.resolve(this.messagesFor(conversationId).length);

  requestCatchUpSync = (): void => undefined;

  acceptIdentityChange = (): Promise<boolean> => Promise.resolve(false);

  dismissIdentityChange = (): void => {
    this.update({ identityChange: null });
  };

  sendText = (): Promise<boolean> => Promise.resolve(false);

  clearSendError = (): void => {
    this.update({ sendError: null });
  };

  resetPeerEncryption = (): Promise<void> => Promise.resolve();

  refreshGroups = (): Promise<void> => Promise.resolve();
}
