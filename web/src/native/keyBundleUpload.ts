// Publishing the local key bundle and keeping the server's stock of one-time prekeys topped up.
import { putKeyBundle } from '../api/keysApi';
import type { KeyBundleUploadResult } from '../contract/serverContract';
import { advanceOpkWatermark, exportUploadBundle, generateOpkBatch } from './identity';
import type { UploadBundle, UploadPreKey } from '../contract/nativeCommands';
import { ensureLocalIdentity, OPK_BATCH_SIZE } from './localIdentity';

export const OPK_REPLENISH_TARGET = 20;
export const MAX_OPKS_PER_UPLOAD = 100;
export const MAX_REPLENISH_PASSES = 5;
export const OPK_REPLENISH_INTERVAL_MS = 600_000;

/** One upload of the bundle with (at most the first 100 of) the given one-time prekeys. */
export async function putUpload(
  apiBaseUrl: string,
  accessToken: string,
  bundle: UploadBundle,
  oneTimePreKeys: UploadPreKey[],
): Promise<KeyBundleUploadResult> {
  if (oneTimePreKeys.length === 0) throw new Error('putUpload requires at least one one-time prekey');
  const { keyId, publicKey, signature } = bundle.signedPreKey;
  return putKeyBundle(apiBaseUrl, accessToken, {
    identityKey: bundle.identityKey,
    registrationId: bundle.registrationId,
    signedPreKey: { keyId, publicKey, signature },
    oneTimePreKeys: oneTimePreKeys.slice(0, MAX_OPKS_PER_UPLOAD).map((key) => ({
      keyId: key.keyId,
      publicKey: key.publicKey,
    })),
  });
}

async function advanceWatermark(handle: string, answer: KeyBundleUploadResult): Promise<void> {
  if (answer.maxOneTimePreKeyId !== null) await advanceOpkWatermark(handle, answer.maxOneTimePreKeyId + 1);
}

export interface KeyBundleUploadOutcome {
  uploaded: true;
  unusedOpkCount: number;
}

export async function uploadKeyBundle(apiBaseUrl: string, accessToken: string): Promise<KeyBundleUploadOutcome> {
  const handle = await ensureLocalIdentity();
  const bundle = await exportUploadBundle(handle);
  let answer = await putUpload(apiBaseUrl, accessToken, bundle, bundle.oneTimePreKeys);
  await advanceWatermark(handle, answer);
  for (let pass = 0; pass < MAX_REPLENISH_PASSES && answer.unusedOneTimePreKeyCount < OPK_REPLENISH_TARGET; pass++) {
    const batch = await generateOpkBatch(handle, OPK_BATCH_SIZE);
    if (batch.oneTimePreKeys.length === 0) break;
    const before = answer.unusedOneTimePreKeyCount;
    answer = await putUpload(apiBaseUrl, accessToken, bundle, batch.oneTimePreKeys);
    await advanceWatermark(handle, answer);
    if (answer.unusedOneTimePreKeyCount <= before) break;
  }
  return { uploaded: true, unusedOpkCount: answer.unusedOneTimePreKeyCount };
}
