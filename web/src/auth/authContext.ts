// `useAuth`: the session context; it exists only inside `AuthProvider`.
import { createContext, useContext } from 'react';

import type { AuthStore } from './authStore';
import type { AuthContextValue } from './authTypes';

export interface AuthContextHolder {
  value: AuthContextValue;
  store: AuthStore;
}

export const AuthContext = createContext<AuthContextHolder | null>(null);

export function useAuth(): AuthContextValue {
  const holder = useContext(AuthContext);
  if (holder === null) throw new Error('useAuth must be used within AuthProvider');
  return holder.value;
}

/** The store itself, for the signed-in objects that follow the session outside React. */
export function useAuthStore(): AuthStore {
  const holder = useContext(AuthContext);
  if (holder === null) throw new Error('useAuth must be used within AuthProvider');
  return holder.store;
}
