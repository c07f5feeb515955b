// Wrappers of the three session-secret commands: the signed-in session record is kept by the
// native side in the system's credential store, never in the page's storage.
import { invokeNative as invoke } from '../platform/nativeInvoke';
import type { StoredSession } from '../contract/nativeCommands';

export const storeSessionSecret = (session: StoredSession) => invoke('secrets_store_session', { session });
export const loadSessionSecret = () => invoke('secrets_load_session');
export const clearSessionSecret = () => invoke('secrets_clear_session');
