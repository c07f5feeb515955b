// The page's cached handle of the local identity: empty at load, set by the identity wrapper,
// cleared when the local identity is cleared.
let cachedHandle = '';

export function currentIdentityHandle(): string | null {
  return cachedHandle === '' ? null : cachedHandle;
}

export function rememberIdentityHandle(handle: string): void {
  cachedHandle = handle;
}

export function forgetIdentityHandle(): string | null {
  const previous = currentIdentityHandle();
  cachedHandle = '';
  return previous;
}
