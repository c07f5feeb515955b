// The answer of the local store's first successful opening in this signed-in session. Every store
// and crypto path asks for the open store first; only the first ask crosses the bridge (each
// crossing also confirms the store key in the system's credential store), later asks get the
// same answer. The answer is forgotten whenever the store may have changed under it: a wipe, a
// failed opening, a sign-out, or a command that failed with a store error.
import type { LocalStoreInitResult } from '../contract/nativeCommands';
import { readNativeError } from './errorTexts';

let opening: Promise<LocalStoreInitResult> | null = null;

/** The held opening, or `open()` once (overlapping first asks share it); a failure is not held. */
export function openStoreOnce(open: () => Promise<LocalStoreInitResult>): Promise<LocalStoreInitResult> {
  if (opening !== null) return opening;
  const attempt = open().catch((reason: unknown) => {
    if (opening === attempt) opening = null;
    throw reason;
  });
  opening = attempt;
  return attempt;
}

/** The next ask opens the store through the bridge again. */
export function forgetStoreOpening(): void {
  opening = null;
}

/** A native rejection that says the store is not open or failed ("local store …"). */
export function isStoreErrorText(reason: unknown): boolean {
  if (typeof reason !== 'string') return false;
  const kind = readNativeError(reason).kind;
  return kind === 'local_store_not_initialized' || kind === 'local_store_error';
}
