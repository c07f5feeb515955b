// Wrappers of the group sender-key commands.
import { invokeStoreCommand as invoke } from './storeCommand';
import type { GroupDecryptRequest } from '../contract/nativeCommands';

export const groupInit = (conversationId: string, localUserId: string, initialMemberIds: string[], initialEpoch?: number) =>
  invoke('crypto_group_init', {
    request:
      initialEpoch === undefined
        ? { conversationId, localUserId, initialMemberIds }
        : { conversationId, localUserId, initialMemberIds, initialEpoch },
  });
export const groupAcceptMember = (conversationId: string, userId: string) =>
  invoke('crypto_group_accept_member', { request: { conversationId, userId } });
export const groupSoftAcceptMembers = (conversationId: string, userIds: string[]) =>
  invoke('crypto_group_soft_accept_members', { request: { conversationId, userIds } });
export const groupUnacceptMember = (conversationId: string, userId: string) =>
  invoke('crypto_group_unaccept_member', { conversationId, userId });
export const groupResetEpoch = (conversationId: string) => invoke('crypto_group_reset_epoch', { conversationId });
export const groupGetState = (conversationId: string) => invoke('crypto_group_get_state', { conversationId });
export const groupListSkdmTargets = (conversationId: string) =>
  invoke('crypto_group_list_skdm_targets', { request: { conversationId } });
export const groupCreateSkdmForTargets = (conversationId: string, targetUserIds: string[]) =>
  invoke('crypto_group_create_skdm_for_targets', { request: { conversationId, targetUserIds } });
export const groupSealSkdm = (skdmHandle: string, sessionHandle: string, targetUserId: string) =>
  invoke('crypto_group_seal_skdm', { request: { skdmHandle, sessionHandle, targetUserId } });
export const groupProcessSkdmSealed = (conversationId: string, sessionHandle: string, ciphertextB64: string) =>
  invoke('crypto_group_process_skdm_sealed', { request: { conversationId, sessionHandle, ciphertextB64 } });
export const groupEncrypt = (conversationId: string, plaintext: string) =>
  invoke('crypto_group_encrypt', { request: { conversationId, plaintext } });
export const groupDecrypt = ({ conversationId, senderUserId, ciphertextB64, groupEpoch }: GroupDecryptRequest) =>
  invoke('crypto_group_decrypt', { request: { conversationId, senderUserId, ciphertextB64, groupEpoch } });
export const groupWipeLocal = (conversationId: string) => invoke('crypto_group_wipe_local', { conversationId });
export const groupListLocalIds = () => invoke('crypto_group_list_local_ids');
