// The signed-in session record and the server base URL it belongs to.
import type { AuthResponse } from '../contract/serverContract';
import type { StoredSession } from '../contract/nativeCommands';

export type { StoredSession } from '../contract/nativeCommands';

/** The server the sign-in screen offers when nothing else is known: the local machine. */
export const DEFAULT_API_BASE_URL = 'http://127.0.0.1:3000';

export const API_BASE_URL_KEY = 'tessarin.apiBaseUrl';

/** Surrounding blanks and one trailing "/" removed; the default when nothing is left. */
export function normalizeBaseUrl(url: string | null | undefined): string {
  let value = (url ?? '').trim();
  if (value.endsWith('/')) value = value.slice(0, -1);
  return value === '' ? DEFAULT_API_BASE_URL : value;
}

export function sessionFromAuthResponse(answer: AuthResponse, apiBaseUrl: string, now: number): StoredSession {
  return {
    accessToken: answer.tokens.accessToken,
    refreshToken: answer.tokens.refreshToken,
    expiresAt: now + answer.tokens.expiresIn * 1000,
    userId: answer.session.userId,
    deviceId: answer.session.deviceId,
    sessionId: answer.session.sessionId,
    username: answer.session.username,
    displayName: answer.session.displayName,
    apiBaseUrl,
  };
}

/** Exactly the nine keys of the record, whatever else the object carries. */
export function sessionRecord(session: StoredSession): StoredSession {
  const { accessToken, refreshToken, expiresAt, userId, deviceId, sessionId, username, displayName, apiBaseUrl } =
    session;
  return { accessToken, refreshToken, expiresAt, userId, deviceId, sessionId, username, displayName, apiBaseUrl };
}
