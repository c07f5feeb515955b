// `useChat`: the chat context; outside `ChatProvider` it gives inert defaults. `useChatField`:
// one field of the chat snapshot, for a component that should not draw again on every change of
// it (each arriving line during a catch-up, say).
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

const INERT_SOURCE: SnapshotSource<ChatSnapshot> = Object.freeze({
  subscribe: () => () => undefined,
  getSnapshot: () => INERT_CHAT,
});

/** The chat store itself, for reading its snapshot field by field. */
export const ChatSnapshotContext = createContext<SnapshotSource<ChatSnapshot>>(INERT_SOURCE);

/** One field of the chat snapshot: the component draws again only when that field changes. */
export function useChatField<Field>(pick: (snapshot: ChatSnapshot) => Field): Field {
  return useStoreField(useContext(ChatSnapshotContext), pick);
}
