// The thin React face of call control: hands the signed-in session's controller down.
import { storeProvider, type StoreProviderProps } from '../lib/storeProvider';
import { CallContext, type CallContextValue } from './callContext';
import type { CallController } from './callController';

export type CallProviderProps = StoreProviderProps<CallController>;

export const CallProvider = storeProvider<CallController, CallContextValue>(CallContext, (snapshot, controller) => ({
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
}));
