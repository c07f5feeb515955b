// `useChat`: the chat context; outside `ChatProvider` it gives inert defaults. `useChatField`:
// one field of the chat snapshot, and `useChatOperations` the store's operations, for a component
// that should not draw again on every change of it (each arriving line, say).
import { createContext, useContext } from 'react';

import type { SnapshotSource } from '../lib/storeProvider';
import { useStoreField } from '../lib/useStoreField';
import type { ChatContextValue, ChatSnapshot, ConversationMessage } from './chatTypes';

const NO_LINES: readonly ConversationMessage[] = Object.freeze([]);

export const INERT_CHAT: ChatContextValue = Object.freeze({
  messagesByConversation: Object.freeze({}),
  syncStatus: 'idle',
  syncError: null,
  lastSyncAt: null,
  identityChange: null,
  sendError: null,
  groups: Object.freeze([]),
  profileRefreshNonce: 0,
  messagesFor: () => NO_LINES,
  loadLocalHistory: () => Promise.resolve(0),
  requestCatchUpSync: () => undefined,
  noteSenderNames: () => undefined,
  acceptIdentityChange: () => Promise.resolve(false),
  dismissIdentityChange: () => undefined,
  sendText: () => Promise.resolve(false),
  sendGroupText: () => Promise.resolve(false),
  sendImage: () => Promise.resolve(false),
  clearSendError: () => undefined,
  resetPeerEncryption: () => Promise.resolve(),
  refreshGroups: () => Promise.resolve(false),
});

export const ChatContext = createContext<ChatContextValue>(INERT_CHAT);

export function useChat(): ChatContextValue {
  return useContext(ChatContext);
}

/** Operations of the chat store for components that show none of its state. */
export type ChatOperations = Pick<
  ChatContextValue,
  'noteSenderNames' | 'clearSendError' | 'sendText' | 'sendGroupText' | 'sendImage'
>;

/** The chat store as the provider hands it down: its snapshot and the operations above. */
export type ChatStore = SnapshotSource<ChatSnapshot> & ChatOperations;

const INERT_SOURCE: ChatStore = Object.freeze({
  subscribe: () => () => undefined,
  getSnapshot: () => INERT_CHAT,
  noteSenderNames: () => undefined,
  clearSendError: () => undefined,
  sendText: () => Promise.resolve(false),
  sendGroupText: () => Promise.resolve(false),
  sendImage: () => Promise.resolve(false),
});

/** The chat store itself, for reading its snapshot field by field. */
export const ChatSnapshotContext = createContext<ChatStore>(INERT_SOURCE);

/**
 * The store's operations, without the state: a component that only calls them does not draw
 * again whenever the chat changes (every arriving line).
 */
export function useChatOperations(): ChatOperations {
  return useContext(ChatSnapshotContext);
}

/** One field of the chat snapshot: the component draws again only when that field changes. */
export function useChatField<Field>(pick: (snapshot: ChatSnapshot) => Field): Field {
  return useStoreField(useContext(ChatSnapshotContext), pick);
}
