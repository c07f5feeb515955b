// The thin React face of the realtime connection: one hub while signed in.
import { type ReactNode, useEffect, useMemo, useState, useSyncExternalStore } from 'react';

import { useAuthStore } from '../auth/authContext';
import type { PresenceStatus } from '../contract/serverContract';
import { RealtimeContext, type RealtimeContextHolder } from './realtimeContext';
import { RealtimeHub } from './realtimeHub';

export interface RealtimeProviderProps {
  children?: ReactNode;
  localStatus: PresenceStatus;
  /** A hub made elsewhere (tests); by default the provider makes its own. */
  hub?: RealtimeHub;
}

export function RealtimeProvider({ children, localStatus, hub: given }: RealtimeProviderProps) {
  const auth = useAuthStore();
  const [hub] = useState(() => given ?? new RealtimeHub(auth));
  const snapshot = useSyncExternalStore(hub.subscribe, hub.getSnapshot);

  useEffect(() => {
    hub.attach();
    return () => {
      hub.detach();
    };
  }, [hub]);

  useEffect(() => {
    hub.setLocalStatus(localStatus);
  }, [hub, localStatus]);

  const holder = useMemo<RealtimeContextHolder>(
    () => ({
      hub,
      value: {
        ...snapshot,
        setLocalStatus: hub.setLocalStatus,
        registerMessageHandlers: hub.registerMessageHandlers,
        registerCallHandlers: hub.registerCallHandlers,
      },
    }),
    [hub, snapshot],
  );

  return <RealtimeContext.Provider value={holder}>{children}</RealtimeContext.Provider>;
}
