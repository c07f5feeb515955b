// Wrappers of the pairwise session, sealing and peer identity commands.
import { call } from './invokeCommand';
import type {
  EstablishedSession,
  EstablishSessionRequest,
  OfflineRoundtripResult,
  OpenedMessage,
  OpenMessageRequest,
  PeerIdentityLookup,
  SessionInfo,
  SpikeRoundtripResult,
} from './types';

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
export const peerIdentityLookup = (peerUserId: string) => call<PeerIdentityLookup>('peerIdentityLookup', { peerUserId });
export const peerIdentityAcceptChange = (peerUserId: string) => call<null>('peerIdentityAcceptChange', { peerUserId });
export const peerIdentityRejectChange = (peerUserId: string) => call<null>('peerIdentityRejectChange', { peerUserId });
export const offlineRoundtripDemo = (plaintext: string) =>
  call<OfflineRoundtripResult>('offlineRoundtripDemo', { plaintext });
