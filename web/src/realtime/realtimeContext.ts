// `useRealtime`: the connection context; outside `RealtimeProvider` it gives inert defaults.
import { createContext, useContext } from 'react';

import type { RealtimeHub } from './realtimeHub';
import type { RealtimeContextValue } from './realtimeTypes';

const noop = () => undefined;

export const INERT_REALTIME: RealtimeContextValue = Object.freeze({
  connection: 'closed',
  authenticated: false,
  peerPresence: Object.freeze({}),
  setLocalStatus: noop,
  client: null,
  registerMessageHandlers: () => noop,
  registerCallHandlers: () => noop,
});

export interface RealtimeContextHolder {
  value: RealtimeContextValue;
  hub: RealtimeHub | null;
}

export const RealtimeContext = createContext<RealtimeContextHolder>({ value: INERT_REALTIME, hub: null });

export function useRealtime(): RealtimeContextValue {
  return useContext(RealtimeContext).value;
}

/** The hub itself, for the conversation store of the same signed-in session. */
export function useRealtimeHub(): RealtimeHub | null {
  return useContext(RealtimeContext).hub;
}
