// The page's cached handle of the local identity: empty at load, set by the identity wrapper,
// cleared when the local identity is cleared. Every clear starts a new epoch: a handle made by a
// set-up that began before the clear is never cached.
let cachedHandle = '';
let epoch = 0;

export function currentIdentityHandle(): string | null {
  return cachedHandle === '' ? null : cachedHandle;
}

export function identityEpoch(): number {
  return epoch;
}

/** Caches the handle unless the identity was cleared since `since` (an earlier epoch). */
export function rememberIdentityHandle(handle: string, since: number = epoch): boolean {
  if (since !== epoch) return false;
  cachedHandle = handle;
  return true;
}

export function forgetIdentityHandle(): string | null {
  const previous = currentIdentityHandle();
  cachedHandle = '';
  epoch += 1;
  return previous;
}
