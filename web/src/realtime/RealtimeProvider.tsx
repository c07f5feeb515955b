// The thin React face of the realtime connection: hands the signed-in session's hub down.
import { type ReactNode, useMemo, useSyncExternalStore } from 'react';

import { RealtimeContext } from './realtimeContext';
import type { RealtimeHub } from './realtimeHub';
import type { RealtimeContextValue } from './realtimeContextValue';

export interface RealtimeProviderProps {
  children?: ReactNode;
  hub: RealtimeHub;
}

export function RealtimeProvider({ children, hub }: RealtimeProviderProps) {
  const snapshot = useSyncExternalStore(hub.subscribe, hub.getSnapshot);

  const value = useMemo<RealtimeContextValue>(
    () => ({
      ...snapshot,
      setLocalStatus: hub.setLocalStatus,
      registerMessageHandlers: hub.registerMessageHandlers,
      registerCallHandlers: hub.registerCallHandlers,
    }),
    [hub, snapshot],
  );

  return <RealtimeContext.Provider value={value}>{children}</RealtimeContext.Provider>;
}
