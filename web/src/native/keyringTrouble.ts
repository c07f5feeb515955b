// Failures of the desktop keyring (the system's credential store, where the sign-in and the
// message store's key are kept), told in words a person can act on.
import { readNativeError } from './errorTexts';

// How the native side words the credential store's own reason: the opening of the local store
// whose key lives in the keyring fails with a local store error of these details, and the
// session commands (whose texts are their own, not crypto errors) with "keyring error: …".
const STORE_KEYRING_DETAILS = ['keyring set: ', 'keyring: '];
const SESSION_KEYRING_PREFIX = 'keyring error: ';

const reasonAfter = (text: string, prefixes: readonly string[]): string | null => {
  const prefix = prefixes.find((candidate) => text.startsWith(candidate));
  return prefix === undefined ? null : text.slice(prefix.length).trim() || 'no reason given';
};

/** The credential store's own reason when `failure` is the keyring's, else null. */
export function keyringReason(failure: unknown): string | null {
  const error = readNativeError(failure);
  if (error.kind === 'local_store_error') return reasonAfter(error.detail, STORE_KEYRING_DETAILS);
  return error.kind === 'other' ? reasonAfter(error.text, [SESSION_KEYRING_PREFIX]) : null;
}

const WHAT_TO_DO =
  'Start or unlock your desktop keyring, or install a Secret Service provider such as gnome-keyring';

/** A sign-in the keyring could not keep: the window stays signed out. */
export const keyringSignInFailure = (reason: string): string =>
  `The desktop keyring could not keep your sign-in: ${reason}. ${WHAT_TO_DO}, then log in again.`;

/** A message store that no longer opens because its key cannot be read from the keyring. */
export const keyringStoreFailure = (reason: string): string =>
  `The desktop keyring could not give the key of your encrypted messages: ${reason}. ${WHAT_TO_DO}, then try again.`;
