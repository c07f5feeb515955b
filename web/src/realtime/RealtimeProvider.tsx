// The thin React face of the realtime connection: hands the signed-in session's hub down.
import { storeProvider, type StoreProviderProps } from '../lib/storeProvider';
import { RealtimeContext } from './realtimeContext';
import type { RealtimeHub } from './realtimeHub';
import type { RealtimeContextValue } from './realtimeContextValue';

export type RealtimeProviderProps = StoreProviderProps<RealtimeHub>;

export const RealtimeProvider = storeProvider<RealtimeHub, RealtimeContextValue>(RealtimeContext, (snapshot, hub) => ({
  ...snapshot,
  setLocalStatus: hub.setLocalStatus,
  registerMessageHandlers: hub.registerMessageHandlers,
  registerCallHandlers: hub.registerCallHandlers,
}));
