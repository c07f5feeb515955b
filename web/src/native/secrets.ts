// Wrappers of the three session-secret commands: the signed-in session record is kept by the
// native side in the system's credential store, never in the page's storage.
import { invoke } from '../platform/bridge';
import { sessionSecretCommands } from './commands';

/** The nine keys of the stored session record, as the native side keeps them. */
export interface StoredSessionRecord {
  accessToken: string;
  refreshToken: string;
  expiresAt: number;
  userId: string;
  deviceId: string;
  sessionId: string;
  username: string;
  displayName: string;
  apiBaseUrl: string;
}

export const storeSessionSecret = (session: StoredSessionRecord) =>
  invoke<null>(sessionSecretCommands.store, { session });
export const loadSessionSecret = () => invoke<StoredSessionRecord | null>(sessionSecretCommands.load);
export const clearSessionSecret = () => invoke<null>(sessionSecretCommands.clear);
