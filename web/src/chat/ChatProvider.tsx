// The thin React face of the conversation store: one chat session while signed in.
import { type ReactNode, useEffect, useMemo, useState, useSyncExternalStore } from 'react';

import { useAuthStore } from '../auth/authContext';
import { useRealtimeHub } from '../realtime/realtimeContext';
import { ChatContext, ChatSessionContext } from './chatContext';
import { ChatSession } from './chatSession';
import type { ChatContextValue } from './chatTypes';

export interface ChatProviderProps {
  children?: ReactNode;
  /** A session made elsewhere (tests); by default the provider makes its own. */
  session?: ChatSession;
}

export function ChatProvider({ children, session: given }: ChatProviderProps) {
  const auth = useAuthStore();
  const hub = useRealtimeHub();
  const [session] = useState(() => given ?? new ChatSession(auth, hub));
  const snapshot = useSyncExternalStore(session.subscribe, session.getSnapshot);

  useEffect(() => {
    session.attach();
    return () => {
      session.detach();
    };
  }, [session]);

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

  return (
    <ChatSessionContext.Provider value={session}>
      <ChatContext.Provider value={value}>{children}</ChatContext.Provider>
    </ChatSessionContext.Provider>
  );
}
