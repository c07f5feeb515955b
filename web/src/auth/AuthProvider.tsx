// The thin React face of the account session: one `AuthStore` for the page's life.
import { type ReactNode, useEffect, useMemo, useState, useSyncExternalStore } from 'react';

import { AuthContext, type AuthContextHolder } from './authContext';
import { AuthStore } from './authStore';

export interface AuthProviderProps {
  children?: ReactNode;
  /** A store made elsewhere (tests); by default the provider makes its own. */
  store?: AuthStore;
}

export function AuthProvider({ children, store: given }: AuthProviderProps) {
  const [store] = useState(() => given ?? new AuthStore());
  const snapshot = useSyncExternalStore(store.subscribe, store.getSnapshot);

  useEffect(() => {
    void store.restore();
  }, [store]);

  const holder = useMemo<AuthContextHolder>(
    () => ({
      store,
      value: {
        ...snapshot,
        setApiBaseUrl: store.setApiBaseUrl,
        clearNotices: store.clearNotices,
        login: store.login,
        register: store.register,
        logout: store.logout,
        forceSessionInvalid: store.forceSessionInvalid,
        updateDisplayName: store.updateDisplayName,
        getAccessToken: store.getAccessToken,
      },
    }),
    [store, snapshot],
  );

  return <AuthContext.Provider value={holder}>{children}</AuthContext.Provider>;
}
