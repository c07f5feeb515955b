// The local identity of this installation: made (or found) natively once per page, its handle
// cached, and topped up with one-time prekeys when fewer than 8 are unused.
import { clearAllIdentities, clearIdentity, exportUploadBundle, generateIdentity, generateOpkBatch, unusedOpkCount } from './identity';
import { ensureLocalStore } from './store';
import { currentIdentityHandle, forgetIdentityHandle, identityEpoch, rememberIdentityHandle } from './identityHandle';

export { currentIdentityHandle } from './identityHandle';

export const OPK_BATCH_SIZE = 50;
export const OPK_TOP_UP_THRESHOLD = 8;

async function setUpLocalIdentity(): Promise<string> {
  try {
    await ensureLocalStore();
  } catch {
    // the identity command answers from memory when the store is not open
  }
  const { handle } = await generateIdentity();
  let unused = 0;
  try {
    unused = await unusedOpkCount(handle);
  } catch {
    unused = 0;
  }
  if (unused < OPK_TOP_UP_THRESHOLD) await generateOpkBatch(handle, OPK_BATCH_SIZE - Math.max(unused, 1));
  return handle;
}

// Overlapping first calls share one set-up, so the identity is asked for and topped up once.
let pendingSetUp: Promise<string> | null = null;

export function ensureLocalIdentity(): Promise<string> {
  const cached = currentIdentityHandle();
  if (cached !== null) return Promise.resolve(cached);
  if (pendingSetUp === null) {
    const since = identityEpoch();
    const setUp = setUpLocalIdentity()
      .then((handle) => {
        // A clear that ran meanwhile wins: its handle is dead, so the set-up starts again.
        if (since !== identityEpoch()) return ensureLocalIdentity();
        rememberIdentityHandle(handle, since);
        return handle;
      })
      .finally(() => {
        if (pendingSetUp === setUp) pendingSetUp = null;
      });
    pendingSetUp = setUp;
  }
  return pendingSetUp;
}

// The public identity key of a handle, asked for once: it changes only when the identity is
// cleared, and every clear starts a new epoch.
let identityKey: { handle: string; epoch: number; key: Promise<string> } | null = null;

/** The local identity's public key (what a handshake carries), from the native side once per identity. */
export function localIdentityPublicKey(handle: string): Promise<string> {
  const epoch = identityEpoch();
  if (identityKey?.handle === handle && identityKey.epoch === epoch) return identityKey.key;
  const key = exportUploadBundle(handle).then((bundle) => bundle.identityKey);
  const held = { handle, epoch, key };
  identityKey = held;
  // a failed answer is not kept
  key.catch(() => {
    if (identityKey === held) identityKey = null;
  });
  return key;
}

/** Forgets the public key asked for (a new page, as the tests' fake shell makes one). */
export function forgetLocalIdentityPublicKey(): void {
  identityKey = null;
}

/** Forgets the cached handle and clears that identity natively (all of them when none was cached). */
export async function clearLocalIdentity(): Promise<void> {
  const handle = forgetIdentityHandle();
  pendingSetUp = null;
  try {
    if (handle !== null) await clearIdentity(handle);
    else await clearAllIdentities();
  } catch {
    // clearing never fails the caller
  }
}
