// The thin React face of the conversation store: hands the signed-in session's chat session down.
import { storeProvider, type StoreProviderProps } from '../lib/storeProvider';
import { ChatContext, ChatSnapshotContext } from './chatContext';
import type { ChatSession } from './chatSession';
import type { ChatContextValue } from './chatTypes';

export type ChatProviderProps = StoreProviderProps<ChatSession>;

const ChatValueProvider = storeProvider<ChatSession, ChatContextValue>(ChatContext, (snapshot, session) => ({
  ...snapshot,
  messagesFor: session.history.messagesFor,
  loadLocalHistory: session.history.loadLocalHistory,
  requestCatchUpSync: session.requestCatchUpSync,
  noteSenderNames: session.noteSenderNames,
  acceptIdentityChange: session.acceptIdentityChange,
  dismissIdentityChange: session.dismissIdentityChange,
  sendText: session.sendText,
  sendGroupText: session.sendGroupText,
  sendImage: session.sendImage,
  clearSendError: session.clearSendError,
  resetPeerEncryption: session.resetPeerEncryption,
  refreshGroups: session.refreshGroups,
}));

export function ChatProvider({ children, store }: ChatProviderProps) {
  return (
    <ChatSnapshotContext.Provider value={store}>
      <ChatValueProvider store={store}>{children}</ChatValueProvider>
    </ChatSnapshotContext.Provider>
  );
}
