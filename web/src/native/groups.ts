// Wrappers of the group sender-key commands.
import { call } from './invokeCommand';
import type {
  GroupAcceptResult,
  GroupCiphertext,
  GroupDecryptRequest,
  GroupDecryptResult,
  GroupSoftAcceptResult,
  GroupState,
  GroupUnacceptResult,
  GroupWipeResult,
  SkdmForTargets,
  SkdmProcessResult,
} from './types';

export const groupInit = (conversationId: string, localUserId: string, initialMemberIds: string[], initialEpoch?: number) =>
  call<GroupState>('groupInit', {
    request:
      initialEpoch === undefined
        ? { conversationId, localUserId, initialMemberIds }
        : { conversationId, localUserId, initialMemberIds, initialEpoch },
  });
export const groupAcceptMember = (conversationId: string, userId: string) =>
  call<GroupAcceptResult>('groupAcceptMember', { request: { conversationId, userId } });
export const groupSoftAcceptMembers = (conversationId: string, userIds: string[]) =>
  call<GroupSoftAcceptResult>('groupSoftAcceptMembers', { request: { conversationId, userIds } });
export const groupUnacceptMember = (conversationId: string, userId: string) =>
  call<GroupUnacceptResult>('groupUnacceptMember', { conversationId, userId });
export const groupResetEpoch = (conversationId: string) => call<GroupState>('groupResetEpoch', { conversationId });
export const groupGetState = (conversationId: string) => call<GroupState>('groupGetState', { conversationId });
export const groupListSkdmTargets = (conversationId: string) =>
  call<{ userIds: string[] }>('groupListSkdmTargets', { request: { conversationId } });
export const groupCreateSkdmForTargets = (conversationId: string, targetUserIds: string[]) =>
  call<SkdmForTargets>('groupCreateSkdmForTargets', { request: { conversationId, targetUserIds } });
export const groupSealSkdm = (skdmHandle: string, sessionHandle: string, targetUserId: string) =>
  call<{ ciphertextB64: string }>('groupSealSkdm', { request: { skdmHandle, sessionHandle, targetUserId } });
export const groupProcessSkdmSealed = (conversationId: string, sessionHandle: string, ciphertextB64: string) =>
  call<SkdmProcessResult>('groupProcessSkdmSealed', { request: { conversationId, sessionHandle, ciphertextB64 } });
export const groupEncrypt = (conversationId: string, plaintext: string) =>
  call<GroupCiphertext>('groupEncrypt', { request: { conversationId, plaintext } });
export const groupDecrypt = ({ conversationId, senderUserId, ciphertextB64, groupEpoch }: GroupDecryptRequest) =>
  call<GroupDecryptResult>('groupDecrypt', { request: { conversationId, senderUserId, ciphertextB64, groupEpoch } });
export const groupWipeLocal = (conversationId: string) => call<GroupWipeResult>('groupWipeLocal', { conversationId });
export const groupListLocalIds = () => call<string[]>('groupListLocalIds');
