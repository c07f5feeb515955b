// Wrappers of the pairwise session, sealing and peer identity commands.
import { invokeStoreCommand as invoke } from './storeCommand';
import type { EstablishSessionRequest, OpenMessageRequest } from '../contract/nativeCommands';
import { cryptoCommands } from './cryptoCommands';

export const establishSession = (request: EstablishSessionRequest) => invoke(cryptoCommands.establishSession, { request });
export const spikeRoundtrip = (plaintext: string) => invoke(cryptoCommands.spikeRoundtrip, { plaintext });
export const sealMessage = (sessionHandle: string, plaintext: string) =>
  invoke(cryptoCommands.sealMessage, { request: { sessionHandle, plaintext } });
export const openMessage = ({ sessionHandle, ciphertextB64, peerUserId, claimedIdentityPublicB64 }: OpenMessageRequest) =>
  invoke(cryptoCommands.openMessage, {
    request: { sessionHandle, ciphertextB64, peerUserId, claimedIdentityPublicB64 },
  });
export const listSessions = () => invoke(cryptoCommands.listSessions);
export const dropSession = (sessionHandle: string) => invoke(cryptoCommands.dropSession, { sessionHandle });
export const dropPeerSessions = (peerUserId: string) => invoke(cryptoCommands.dropPeerSessions, { peerUserId });
export const peerIdentityLookup = (peerUserId: string) => invoke(cryptoCommands.peerIdentityLookup, { peerUserId });
export const peerIdentityAcceptChange = (peerUserId: string) =>
  invoke(cryptoCommands.peerIdentityAcceptChange, { peerUserId });
export const peerIdentityRejectChange = (peerUserId: string) =>
  invoke(cryptoCommands.peerIdentityRejectChange, { peerUserId });
export const offlineRoundtripDemo = (plaintext: string) => invoke(cryptoCommands.offlineRoundtripDemo, { plaintext });
