// The page's local storage, read and written without ever failing the caller: a failed read
// counts as absent, a failed write or removal is ignored.

function storage(): Storage | null {
  try {
    return typeof localStorage === 'undefined' ? null : localStorage;
  } catch {
    return null;
  }
}

export function readStored(key: string): string | null {
  try {
    return storage()?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

export function writeStored(key: string, value: string): void {
  try {
    storage()?.setItem(key, value);
  } catch {
    // storage failures never stop the flow
  }
}

export function removeStored(key: string): void {
  try {
    storage()?.removeItem(key);
  } catch {
    // storage failures never stop the flow
  }
}

/** Every stored key that begins with the prefix (read before anything is removed). */
export function storedKeysWithPrefix(prefix: string): string[] {
  const store = storage();
  if (store === null) return [];
  const keys: string[] = [];
  try {
    for (let index = 0; index < store.length; index++) {
      const key = store.key(index);
      if (key?.startsWith(prefix)) keys.push(key);
    }
  } catch {
    return keys;
  }
  return keys;
}
