// Whole answers of native commands, as the contract types them, for the fakes of the shell.
import type { GroupStateDto, IdentityPublic, LocalStoreInitResult } from '../contract/nativeCommands';

/** The store opened (the first time in this run). */
export const OPENED_STORE: LocalStoreInitResult = {
  ok: true,
  rootPath: '/tmp/tessarin-test/store',
  dekReady: true,
  alreadyReady: false,
  sessions: [],
};

/** The local identity, made or loaded. */
export const LOCAL_IDENTITY: IdentityPublic = {
  handle: 'id_local',
  identityPublicB64: 'bG9jYWw=',
  signedPrekeyPublicB64: 'c3Br',
  oneTimePrekeyPublicB64: null,
  registrationId: 1,
  signedPrekeyId: 1,
};

/** A group's local state with the fields a test names, the others those of a fresh state. */
export function groupState(fields: Partial<GroupStateDto> & Pick<GroupStateDto, 'conversationId'>): GroupStateDto {
  return {
    groupEpoch: 1,
    localUserId: '',
    hasOwnSenderKey: true,
    acceptedMemberIds: [],
    remoteSenderIds: [],
    ownKeyJustMinted: false,
    remoteCount: 0,
    ...fields,
  };
}
