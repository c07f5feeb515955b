// The page's chat lines and the chat context that `useChat` gives the screens.
import type { Conversation } from '../contract/serverContract';
import type { IdentityChangeRecord } from '../e2ee/identityChange';
import type { LinkInfo, MediaDescriptor } from '../e2ee/lineTypes';

export type { IdentityChangeRecord } from '../e2ee/identityChange';
export type { LinkInfo, MediaDescriptor } from '../e2ee/lineTypes';

export type MessageDirection = 'in' | 'out';
export type MessageStatus = 'pending' | 'sent' | 'failed' | 'received' | 'blocked';
export type MessageKind = 'text' | 'image' | 'file' | 'link_preview';

/** One chat line. Bodies are plain text, shown as text, never as markup. */
export interface ConversationMessage {
  id: string;
  clientMsgId: string;
  envelopeId?: string;
  conversationId: string;
  direction: MessageDirection;
  body: string;
  ts: number;
  serverTs?: string;
  status: MessageStatus;
  peerUserId: string;
  blocked?: boolean;
  kind?: MessageKind;
  media?: MediaDescriptor;
  link?: LinkInfo;
  /** For a received line: the name of the ciphertext it was opened from (shownCiphertexts.ts). */
  sealedDigest?: string;
}

export type SyncStatus = 'idle' | 'syncing' | 'error';

export interface SendTextInput {
  conversationId: string;
  peerUserId: string;
  body: string;
}

export interface SendImageInput {
  conversationId: string;
  file: Blob;
  mime?: string | undefined;
  caption?: string | undefined;
  isGroup?: boolean | undefined;
  peerUserId?: string | undefined;
}

export interface SendGroupTextInput {
  conversationId: string;
  body: string;
}

/** The signed-in user and device the session belongs to. */
export interface ChatAccount {
  userId: string;
  deviceId: string;
}

export interface ChatSnapshot {
  messagesByConversation: Readonly<Record<string, readonly ConversationMessage[]>>;
  syncStatus: SyncStatus;
  syncError: string | null;
  lastSyncAt: number | null;
  identityChange: IdentityChangeRecord | null;
  sendError: string | null;
  groups: readonly Conversation[];
  profileRefreshNonce: number;
}

/** What the window reads of the lines: the session's history answers it. */
export interface ChatLineReading {
  messagesFor(conversationId: string): readonly ConversationMessage[];
  /** Reads the conversation's stored lines into the state; resolves to how many were found. */
  loadLocalHistory(conversationId: string): Promise<number>;
}

/** What the window asks of the chat session. */
export interface ChatSessionActions {
  requestCatchUpSync(): void;
  /** The display names the window knows, for the sender of a desktop notification. */
  noteSenderNames(names: ReadonlyMap<string, string>): void;
  /**
   * Accepts the peer's new identity key, but only when the key pending natively is still the
   * one `identityChange` shows; otherwise `identityChange` is replaced by the newly pending key
   * (for the dialog to show) and the answer is false.
   */
  acceptIdentityChange(peerUserId: string): Promise<boolean>;
  dismissIdentityChange(): void;
  sendText(input: SendTextInput): Promise<boolean>;
  sendGroupText(input: SendGroupTextInput): Promise<boolean>;
  sendImage(input: SendImageInput): Promise<boolean>;
  clearSendError(): void;
  resetPeerEncryption(peerUserId: string): Promise<void>;
  /** Resolves to whether the server's list was read. */
  refreshGroups(): Promise<boolean>;
}

export type ChatActions = ChatLineReading & ChatSessionActions;

export type ChatContextValue = ChatSnapshot & ChatActions;
