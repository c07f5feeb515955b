// The chat session's pairwise sessions as call control uses them: the outbound session check,
// the re-key and prekey marks, and the sealing of a call key.
import type { PairwiseSessions } from '../e2ee/pairwise';
import { sealCallKeyForPeer } from '../e2ee/sealing';
import type { CallSessions } from './callController';

export function callSessionsOf(sessions: PairwiseSessions): CallSessions {
  return {
    getOutboundSession: (request) => sessions.getOutboundSession(request),
    isPeerConfirmed: (peerUserId) => sessions.isPeerConfirmed(peerUserId),
    forcePeerRekey: (peerUserId) => sessions.forcePeerRekey(peerUserId),
    markPrekeySealed: (peerUserId, peerDeviceId) => {
      sessions.markPrekeySealed(peerUserId, peerDeviceId);
    },
    markPrekeyAcked: (peerUserId, peerDeviceId) => {
      sessions.markPrekeyAcked(peerUserId, peerDeviceId);
    },
    dropPeerSession: (peerUserId, peerDeviceId) => sessions.dropPeerSession(peerUserId, peerDeviceId),
    sealCallKey: (target) => sealCallKeyForPeer(sessions, target),
  };
}
