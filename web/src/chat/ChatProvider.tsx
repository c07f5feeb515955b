// The thin React face of the conversation store: hands the signed-in session's chat session down.
import { type ReactNode, useMemo, useSyncExternalStore } from 'react';

import { ChatContext } from './chatContext';
import type { ChatSession } from './chatSession';
import type { ChatContextValue } from './chatTypes';

export interface ChatProviderProps {
  children?: ReactNode;
  session: ChatSession;
}

export function ChatProvider({ children, session }: ChatProviderProps) {
  const snapshot = useSyncExternalStore(session.subscribe, session.getSnapshot);

  const value = useMemo<ChatContextValue>(
    () => ({
      ...snapshot,
      messagesFor: session.messagesFor,
      loadLocalHistory: session.loadLocalHistory,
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
    }),
    [session, snapshot],
  );

  return <ChatContext.Provider value={value}>{children}</ChatContext.Provider>;
}
