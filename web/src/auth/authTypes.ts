// The session context that `useAuth` gives every other part of the page.
import type { StoredSession } from './storedSession';

export interface RegisterRequest {
  username: string;
  password: string;
  displayName: string;
  inviteCode?: string | undefined;
  apiBaseUrl?: string | undefined;
}

export interface AuthSnapshot {
  session: StoredSession | null;
  loading: boolean;
  apiBaseUrl: string;
  successionNotice: string | null;
  recoveryCodes: readonly string[] | null;
}

export interface AuthActions {
  setApiBaseUrl(url: string): string;
  clearNotices(): void;
  login(username: string, password: string, apiBaseUrl?: string): Promise<void>;
  register(request: RegisterRequest): Promise<void>;
  logout(): Promise<void>;
  forceSessionInvalid(message?: string): Promise<void>;
  updateDisplayName(name: string): Promise<boolean>;
  getAccessToken(): Promise<string | null>;
}

export type AuthContextValue = AuthSnapshot & AuthActions;
