// Wrappers of the identity and one-time prekey commands.
import { call } from './invokeCommand';
import type {
  IdentityPublic,
  OpkBatch,
  PingResult,
  UploadBundle,
} from './types';
import { identityEpoch, rememberIdentityHandle } from './identityHandle';

export const ping = (nonce: string) => call<PingResult>('ping', { request: { nonce } });

/** The one local identity (made natively when none is held); its handle is cached. */
export async function generateIdentity(): Promise<IdentityPublic> {
  const since = identityEpoch();
  const identity = await call<IdentityPublic>('generateIdentity');
  rememberIdentityHandle(identity.handle, since);
  return identity;
}

export const exportUploadBundle = (handle: string) => call<UploadBundle>('exportUploadBundle', { handle });
export const generateOpkBatch = (handle: string, count = 50) =>
  call<OpkBatch>('generateOpkBatch', { request: { handle, count } });
export const unusedOpkCount = (handle: string) => call<number>('unusedOpkCount', { handle });
export const advanceOpkWatermark = (handle: string, nextKeyId: number) =>
  call<null>('advanceOpkWatermark', { request: { handle, nextKeyId } });
export const clearIdentity = (handle: string) => call<null>('clearIdentity', { handle });
export const clearAllIdentities = () => call<null>('clearAllIdentities');
