// `useChat`: the chat context; outside `ChatProvider` it gives inert defaults.
import { createContext, useContext } from 'react';

import type { ChatContextValue, ConversationMessage } from './chatTypes';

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
  groupCryptoHealth: Object.freeze({}),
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
