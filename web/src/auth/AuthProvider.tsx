// The thin React face of the account session: hands the page's `AuthStore` down.
import { type ReactNode, useMemo, useSyncExternalStore } from 'react';

import { AuthContext } from './authContext';
import type { AuthStore } from './authStore';
import type { AuthContextValue } from './authTypes';

export interface AuthProviderProps {
  children?: ReactNode;
  store: AuthStore;
}

export function AuthProvider({ children, store }: AuthProviderProps) {
  const snapshot = useSyncExternalStore(store.subscribe, store.getSnapshot);

  const value = useMemo<AuthContextValue>(
    () => ({
      ...snapshot,
      setApiBaseUrl: store.setApiBaseUrl,
      clearNotices: store.clearNotices,
      login: store.login,
      register: store.register,
      logout: store.logout,
      forceSessionInvalid: store.forceSessionInvalid,
      updateDisplayName: store.updateDisplayName,
      getAccessToken: store.getAccessToken,
    }),
    [store, snapshot],
  );

  return <AuthContext.Provider value={value}>{children}</AuthContext.Provider>;
}
