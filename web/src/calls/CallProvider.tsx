// The thin React face of call control: one controller per signed-in session, fed with the
// session, the realtime connection, presence, native call events and the sign-out broadcast.
import { type ReactNode, useEffect, useMemo, useState, useSyncExternalStore } from 'react';

import * as callsApi from '../api/callsApi';
import { BEFORE_LOGOUT_EVENT, type BeforeLogoutDetail, useAuth } from '../auth';
import { useChat, useChatSessions } from '../chat';
import { CALL_EVENT, type NativeCallEvent } from '../native/calls';
import { listen } from '../platform/bridge';
import { useRealtime } from '../realtime';
import { CallContext, type CallContextValue } from './callContext';
import { CallController } from './callController';
import { callKeyStore } from './callKeyStore';
import { createCallMedia } from './callMedia';
import { KeyDeliveries } from './keyDelivery';
import { pageBackendOnDemand } from './pageBackendOnDemand';
import { generateRoomKey } from './roomKey';
import { callSessionsOf } from './callSessions';

export interface CallProviderProps {
  children?: ReactNode;
  /** A controller made elsewhere (tests); by default the provider makes its own. */
  controller?: CallController;
}

export function makeCallController(): CallController {
  return new CallController({
    api: callsApi,
    // The in-page backend is chosen only where the page has WebRTC and a frame-encryption worker;
    // this web view has neither, so the desktop program carries its calls natively.
    media: createCallMedia({ page: pageBackendOnDemand }),
    keyStore: callKeyStore,
    deliveries: new KeyDeliveries(),
    generateRoomKey,
  });
}

export function CallProvider({ children, controller: given }: CallProviderProps) {
  // eslint-disable-next-line @typescript-eslint/unbound-method -- the context's functions are bound to their store
  const { session, apiBaseUrl, getAccessToken } = useAuth();
  const { client, authenticated, peerPresence, registerCallHandlers, registerMessageHandlers } = useRealtime();
  // eslint-disable-next-line @typescript-eslint/unbound-method -- the context's functions are bound to their store
  const { requestCatchUpSync } = useChat();
  const pairwise = useChatSessions();
  const sessions = useMemo(() => (pairwise ? callSessionsOf(pairwise) : null), [pairwise]);
  const [controller] = useState(() => given ?? makeCallController());
  const snapshot = useSyncExternalStore(controller.subscribe, controller.getSnapshot);
  const userId = session?.userId ?? null;

  useEffect(() => {
    controller.setEnvironment({
      userId,
      apiBaseUrl,
      getAccessToken,
      client,
      authenticated,
      requestCatchUpSync,
      sessions,
    });
  }, [controller, userId, apiBaseUrl, getAccessToken, client, authenticated, requestCatchUpSync, sessions]);

  useEffect(() => {
    controller.onPresence(peerPresence);
  }, [controller, peerPresence]);

  useEffect(() => {
    const stopCalls = registerCallHandlers({
      onCallInvite: controller.onCallInvite,
      onCallUpdate: controller.onCallUpdate,
    });
    const stopMessages = registerMessageHandlers({
      onMessageSent: controller.onMessageSent,
      onError: controller.onRealtimeError,
    });
    return () => {
      stopCalls();
      stopMessages();
    };
  }, [controller, registerCallHandlers, registerMessageHandlers]);

  useEffect(() => {
    if (userId === null) return undefined;
    const stopEvents = listen<NativeCallEvent>(CALL_EVENT, (event) => {
      void controller.onNativeCallEvent(event.payload);
    });
    const onBeforeLogout = (event: Event) => {
      const detail = (event as CustomEvent<BeforeLogoutDetail | undefined>).detail;
      void controller.beforeLogout(() => detail?.done());
    };
    window.addEventListener(BEFORE_LOGOUT_EVENT, onBeforeLogout);
    return () => {
      stopEvents();
      window.removeEventListener(BEFORE_LOGOUT_EVENT, onBeforeLogout);
    };
  }, [controller, userId]);

  useEffect(() => {
    controller.attach();
    return () => {
      controller.detach();
    };
  }, [controller]);

  const value = useMemo<CallContextValue>(
    () => ({
      ...snapshot,
      startCall: controller.startCall,
      startGroupCall: controller.startGroupCall,
      annotateGroupCall: controller.annotateGroupCall,
      rememberGroupConversation: controller.rememberGroupConversation,
      registerPeerLabels: controller.registerPeerLabels,
      acceptIncoming: controller.acceptIncoming,
      rejectIncoming: controller.rejectIncoming,
      endActive: controller.endActive,
      toggleMute: controller.toggleMute,
      clearError: controller.clearError,
    }),
    [controller, snapshot],
  );

  return <CallContext.Provider value={value}>{children}</CallContext.Provider>;
}
