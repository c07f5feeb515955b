// Wrappers of the group sender-key commands.
import { invokeStoreCommand as invoke } from './storeCommand';
import type { GroupDecryptRequest } from '../contract/nativeCommands';
import { cryptoCommands } from './cryptoCommands';

export const groupInit = (conversationId: string, localUserId: string, initialMemberIds: string[], initialEpoch?: number) =>
  invoke(cryptoCommands.groupInit, {
    request:
      initialEpoch === undefined
        ? { conversationId, localUserId, initialMemberIds }
        : { conversationId, localUserId, initialMemberIds, initialEpoch },
  });
export const groupAcceptMember = (conversationId: string, userId: string) =>
  invoke(cryptoCommands.groupAcceptMember, { request: { conversationId, userId } });
export const groupSoftAcceptMembers = (conversationId: string, userIds: string[]) =>
  invoke(cryptoCommands.groupSoftAcceptMembers, { request: { conversationId, userIds } });
export const groupUnacceptMember = (conversationId: string, userId: string) =>
  invoke(cryptoCommands.groupUnacceptMember, { conversationId, userId });
export const groupResetEpoch = (conversationId: string) => invoke(cryptoCommands.groupResetEpoch, { conversationId });
export const groupGetState = (conversationId: string) => invoke(cryptoCommands.groupGetState, { conversationId });
export const groupListSkdmTargets = (conversationId: string) =>
  invoke(cryptoCommands.groupListSkdmTargets, { request: { conversationId } });
export const groupCreateSkdmForTargets = (conversationId: string, targetUserIds: string[]) =>
  invoke(cryptoCommands.groupCreateSkdmForTargets, { request: { conversationId, targetUserIds } });
/** With `writeAtCommit` the advanced session is durable only after the next store commit. */
export const groupSealSkdm = (skdmHandle: string, sessionHandle: string, targetUserId: string, writeAtCommit = false) =>
  invoke(cryptoCommands.groupSealSkdm, {
    request: writeAtCommit ? { skdmHandle, sessionHandle, targetUserId, writeAtCommit } : { skdmHandle, sessionHandle, targetUserId },
  });
export const groupProcessSkdmSealed = (conversationId: string, sessionHandle: string, ciphertextB64: string) =>
  invoke(cryptoCommands.groupProcessSkdmSealed, { request: { conversationId, sessionHandle, ciphertextB64 } });
export const groupEncrypt = (conversationId: string, plaintext: string) =>
  invoke(cryptoCommands.groupEncrypt, { request: { conversationId, plaintext } });
export const groupDecrypt = ({ conversationId, senderUserId, ciphertextB64, groupEpoch }: GroupDecryptRequest) =>
  invoke(cryptoCommands.groupDecrypt, { request: { conversationId, senderUserId, ciphertextB64, groupEpoch } });
export const groupWipeLocal = (conversationId: string) => invoke(cryptoCommands.groupWipeLocal, { conversationId });
export const groupListLocalIds = () => invoke(cryptoCommands.groupListLocalIds);
