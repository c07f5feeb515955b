// One thin wrapper per crypto or store command: each sends exactly its argument object, answers
// the command's result unchanged and lets the native error text through unchanged.
import { invoke } from '../platform/bridge';
import { type CryptoCommandKey, cryptoCommands } from './cryptoCommands';
import type {
  EstablishedSession,
  EstablishSessionRequest,
  GroupAcceptResult,
  GroupCiphertext,
  GroupDecryptRequest,
  GroupDecryptResult,
  GroupSoftAcceptResult,
  GroupState,
  GroupWipeResult,
  IdentityPublic,
  LocalStoreInitResult,
  OfflineRoundtripResult,
  OpenedMessage,
  OpenMessageRequest,
  OpkBatch,
  PingResult,
  SessionInfo,
  SkdmForTargets,
  SkdmProcessResult,
  SpikeRoundtripResult,
  StoredMessageRecord,
  UploadBundle,
} from './cryptoTypes';
import { rememberIdentityHandle } from './identityHandle';

export { isDesktop } from '../platform/bridge';

function call<T>(key: CryptoCommandKey, args: Record<string, unknown> = {}): Promise<T> {
  return invoke<T>(cryptoCommands[key], args);
}

// Identity and prekeys

export const ping = (nonce: string) => call<PingResult>('ping', { request: { nonce } });

/** The one local identity (made natively when none is held); its handle is cached. */
export async function generateIdentity(): Promise<IdentityPublic> {
  const identity = await call<IdentityPublic>('generateIdentity');
  rememberIdentityHandle(identity.handle);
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

// Pairwise sessions

export const establishSession = (request: EstablishSessionRequest) =>
  call<EstablishedSession>('establishSession', { request });
export const spikeRoundtrip = (plaintext: string) => call<SpikeRoundtripResult>('spikeRoundtrip', { plaintext });
export const sealMessage = (sessionHandle: string, plaintext: string) =>
  call<{ ciphertextB64: string }>('sealMessage', { request: { sessionHandle, plaintext } });
export const openMessage = ({ sessionHandle, ciphertextB64, peerUserId, claimedIdentityPublicB64 }: OpenMessageRequest) =>
  call<OpenedMessage>('openMessage', {
    request: { sessionHandle, ciphertextB64, peerUserId, claimedIdentityPublicB64 },
  });
export const listSessions = () => call<SessionInfo[]>('listSessions');
export const dropSession = (sessionHandle: string) => call<null>('dropSession', { sessionHandle });
export const dropPeerSessions = (peerUserId: string) => call<null>('dropPeerSessions', { peerUserId });
export const peerIdentityAcceptChange = (peerUserId: string) => call<null>('peerIdentityAcceptChange', { peerUserId });
export const peerIdentityRejectChange = (peerUserId: string) => call<null>('peerIdentityRejectChange', { peerUserId });
export const offlineRoundtripDemo = (plaintext: string) =>
  call<OfflineRoundtripResult>('offlineRoundtripDemo', { plaintext });

// Local store

export const localStoreInit = () => call<LocalStoreInitResult>('localStoreInit', { request: {} });
export const localStoreWipe = (deleteDek = false) => call<null>('localStoreWipe', { request: { deleteDek } });
export const localStorePutMessage = (record: StoredMessageRecord) =>
  call<null>('localStorePutMessage', { request: record });
export const localStoreListMessages = (conversationId: string) =>
  call<StoredMessageRecord[]>('localStoreListMessages', { conversationId });
export const localStoreListConversations = () => call<string[]>('localStoreListConversations');

/** Opens the local store (idempotent); every store or crypto command needs it first. */
export const ensureLocalStore = (): Promise<LocalStoreInitResult> => localStoreInit();

// Groups

export const groupInit = (conversationId: string, localUserId: string, initialMemberIds: string[]) =>
  call<GroupState>('groupInit', { request: { conversationId, localUserId, initialMemberIds } });
export const groupAcceptMember = (conversationId: string, userId: string) =>
  call<GroupAcceptResult>('groupAcceptMember', { request: { conversationId, userId } });
export const groupSoftAcceptMembers = (conversationId: string, userIds: string[]) =>
  call<GroupSoftAcceptResult>('groupSoftAcceptMembers', { request: { conversationId, userIds } });
export const groupUnacceptMember = (conversationId: string, userId: string) =>
  call<unknown>('groupUnacceptMember', { conversationId, userId });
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
