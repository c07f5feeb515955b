// Wrappers of the identity and one-time prekey commands.
import { invokeStoreCommand as invoke } from './storeCommand';
import type { IdentityPublic } from '../contract/nativeCommands';
import { identityEpoch, rememberIdentityHandle } from './identityHandle';
import { cryptoCommands } from './cryptoCommands';

export const ping = (nonce: string) => invoke(cryptoCommands.ping, { request: { nonce } });

/** The one local identity (made natively when none is held); its handle is cached. */
export async function generateIdentity(): Promise<IdentityPublic> {
  const since = identityEpoch();
  const identity: IdentityPublic = await invoke(cryptoCommands.generateIdentity);
  rememberIdentityHandle(identity.handle, since);
  return identity;
}

export const exportUploadBundle = (handle: string) => invoke(cryptoCommands.exportUploadBundle, { handle });
export const generateOpkBatch = (handle: string, count = 50) =>
  invoke(cryptoCommands.generateOpkBatch, { request: { handle, count } });
export const unusedOpkCount = (handle: string) => invoke(cryptoCommands.unusedOpkCount, { handle });
export const advanceOpkWatermark = (handle: string, nextKeyId: number) =>
  invoke(cryptoCommands.advanceOpkWatermark, { request: { handle, nextKeyId } });
export const clearIdentity = (handle: string) => invoke(cryptoCommands.clearIdentity, { handle });
export const clearAllIdentities = () => invoke(cryptoCommands.clearAllIdentities);
