// The account session: `AuthProvider`, `useAuth` and the session record.
export { useAuth } from './authContext';
export { AuthProvider, type AuthProviderProps } from './AuthProvider';
export { AuthStore, REVOKED_NOTICE, SUCCESSION_NOTICE } from './authStore';
export type { AuthContextValue, AuthSnapshot, RegisterRequest } from './authTypes';
export { BEFORE_LOGOUT_EVENT, type BeforeLogoutDetail } from './beforeLogout';
export { DEFAULT_API_BASE_URL, normalizeBaseUrl, type StoredSession } from './storedSession';
