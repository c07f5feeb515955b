// The thin React face of the account session: hands the page's `AuthStore` down.
import { storeProvider, type StoreProviderProps } from '../lib/storeProvider';
import { AuthContext } from './authContext';
import type { AuthStore } from './authStore';
import type { AuthContextValue } from './authTypes';

export type AuthProviderProps = StoreProviderProps<AuthStore>;

export const AuthProvider = storeProvider<AuthStore, AuthContextValue | null>(
  AuthContext,
  (snapshot, store): AuthContextValue => ({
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
);
