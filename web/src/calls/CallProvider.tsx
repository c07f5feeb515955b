// The thin React face of call control: hands the signed-in session's controller down.
import { type ReactNode, useMemo, useSyncExternalStore } from 'react';

import { CallContext, type CallContextValue } from './callContext';
import type { CallController } from './callController';

export interface CallProviderProps {
  children?: ReactNode;
  controller: CallController;
}

export function CallProvider({ children, controller }: CallProviderProps) {
  const snapshot = useSyncExternalStore(controller.subscribe, controller.getSnapshot);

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
