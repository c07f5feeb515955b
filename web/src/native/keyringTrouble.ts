// Failures of the desktop keyring (the system's credential store, where the sign-in and the
// message store's key are kept), told in words a person can act on.
import { describeError } from './errorTexts';

// How the native side prefixes the credential store's own reason: the session commands, and
// the opening of the local store whose key lives in the keyring.
const KEYRING_PREFIXES = ['keyring error: ', 'local store error: keyring set: ', 'local store error: keyring: '];

/** The credential store's own reason when `failure` is the keyring's, else null. */
export function keyringReason(failure: unknown): string | null {
  const text = describeError(failure);
  for (const prefix of KEYRING_PREFIXES) {
    if (text.startsWith(prefix)) return text.slice(prefix.length).trim() || 'no reason given';
  }
  return null;
}

const WHAT_TO_DO =
  'Start or unlock your desktop keyring, or install a Secret Service provider such as gnome-keyring';

/** A sign-in the keyring could not keep: the window stays signed out. */
export const keyringSignInFailure = (reason: string): string =>
  `The desktop keyring could not keep your sign-in: ${reason}. ${WHAT_TO_DO}, then log in again.`;

/** A message store that no longer opens because its key cannot be read from the keyring. */
export const keyringStoreFailure = (reason: string): string =>
  `The desktop keyring could not give the key of your encrypted messages: ${reason}. ${WHAT_TO_DO}, then try again.`;
