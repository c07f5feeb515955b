// `useCall`: the call context; outside `CallProvider` it gives the initial state, `callsEnabled`
// null and operations that do nothing.
import { createContext, useContext } from 'react';

import type { GroupCallArgs } from './callController';
import { type CallUiState, INITIAL_CALL_STATE } from './callState';

export interface CallContextValue extends CallUiState {
  callsEnabled: boolean | null;
  startCall: (args: { conversationId: string; peerUserId: string; peerLabel?: string | null }) => Promise<void>;
  startGroupCall: (args: GroupCallArgs) => Promise<void>;
  annotateGroupCall: (args: GroupCallArgs) => void;
  rememberGroupConversation: (args: GroupCallArgs) => void;
  registerPeerLabels: (labels: Readonly<Record<string, string>> | ReadonlyMap<string, string>) => void;
  acceptIncoming: () => Promise<void>;
  rejectIncoming: () => void;
  endActive: () => void;
  toggleMute: () => Promise<void>;
  clearError: () => void;
}

const noop = () => undefined;
const resolved = () => Promise.resolve();

export const INERT_CALL: CallContextValue = Object.freeze({
  ...INITIAL_CALL_STATE,
  callsEnabled: null,
  startCall: resolved,
  startGroupCall: resolved,
  annotateGroupCall: noop,
  rememberGroupConversation: noop,
  registerPeerLabels: noop,
  acceptIncoming: resolved,
  rejectIncoming: noop,
  endActive: noop,
  toggleMute: resolved,
  clearError: noop,
});

export const CallContext = createContext<CallContextValue>(INERT_CALL);

export function useCall(): CallContextValue {
  return useContext(CallContext);
}
