// A signed-in session as the session store keeps it, for tests that need one account.
import type { StoredSession } from '../auth/storedSession';

/** Alice's session on device d1, valid for an hour from the call; `fields` replace its members. */
export function aliceSession(fields: Partial<StoredSession> = {}): StoredSession {
  return {
    accessToken: 'a',
    refreshToken: 'r',
    expiresAt: Date.now() + 3_600_000,
    userId: 'u1',
    deviceId: 'd1',
    sessionId: 's1',
    username: 'alice',
    displayName: 'Alice',
    apiBaseUrl: 'http://s',
    ...fields,
  };
}
