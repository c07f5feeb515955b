// Wrappers of the identity and one-time prekey commands.
import { invokeStoreCommand as invoke } from './storeCommand';
import type { IdentityPublic } from '../contract/nativeCommands';
import { identityEpoch, rememberIdentityHandle } from './identityHandle';

export const ping = (nonce: string) => invoke('crypto_ping', { request: { nonce } });

/** The one local identity (made natively when none is held); its handle is cached. */
export async function generateIdentity(): Promise<IdentityPublic> {
  const since = identityEpoch();
  const identity: IdentityPublic = await invoke('crypto_generate_identity');
  rememberIdentityHandle(identity.handle, since);
  return identity;
}

export const exportUploadBundle = (handle: string) => invoke('crypto_export_upload_bundle', { handle });
export const generateOpkBatch = (handle: string, count = 50) =>
  invoke('crypto_generate_opk_batch', { request: { handle, count } });
export const unusedOpkCount = (handle: string) => invoke('crypto_unused_opk_count', { handle });
export const advanceOpkWatermark = (handle: string, nextKeyId: number) =>
  invoke('crypto_advance_opk_watermark', { request: { handle, nextKeyId } });
export const clearIdentity = (handle: string) => invoke('crypto_clear_identity', { handle });
export const clearAllIdentities = () => invoke('crypto_clear_all_identities');
