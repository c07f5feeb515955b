// `useRealtime`: the connection context; outside `RealtimeProvider` it gives inert defaults.
import { createContext, useContext } from 'react';

import type { RealtimeContextValue } from './realtimeContextValue';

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

export const RealtimeContext = createContext<RealtimeContextValue>(INERT_REALTIME);

export function useRealtime(): RealtimeContextValue {
  return useContext(RealtimeContext);
}
