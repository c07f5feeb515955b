// Wrappers of the pairwise session, sealing and peer identity commands.
import { invokeStoreCommand as invoke } from './storeCommand';
import type { EstablishSessionRequest, OpenMessageRequest } from '../contract/nativeCommands';

export const establishSession = (request: EstablishSessionRequest) => invoke('crypto_establish_session', { request });
export const spikeRoundtrip = (plaintext: string) => invoke('crypto_spike_roundtrip', { plaintext });
export const sealMessage = (sessionHandle: string, plaintext: string) =>
  invoke('crypto_seal_message', { request: { sessionHandle, plaintext } });
export const openMessage = ({ sessionHandle, ciphertextB64, peerUserId, claimedIdentityPublicB64 }: OpenMessageRequest) =>
  invoke('crypto_open_message', {
    request: { sessionHandle, ciphertextB64, peerUserId, claimedIdentityPublicB64 },
  });
export const listSessions = () => invoke('crypto_list_sessions');
export const dropSession = (sessionHandle: string) => invoke('crypto_drop_session', { sessionHandle });
export const dropPeerSessions = (peerUserId: string) => invoke('crypto_drop_peer_sessions', { peerUserId });
export const peerIdentityLookup = (peerUserId: string) => invoke('crypto_peer_identity_lookup', { peerUserId });
export const peerIdentityAcceptChange = (peerUserId: string) =>
  invoke('crypto_peer_identity_accept_change', { peerUserId });
export const peerIdentityRejectChange = (peerUserId: string) =>
  invoke('crypto_peer_identity_reject_change', { peerUserId });
export const offlineRoundtripDemo = (plaintext: string) => invoke('crypto_offline_roundtrip_demo', { plaintext });
