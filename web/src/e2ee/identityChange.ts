// A peer that presented an identity key other than the recorded one: what the safety-number
// dialog shows until the user accepts the new key or keeps the peer blocked.
export interface IdentityChangeRecord {
  peerUserId: string;
  storedIdentityPublicB64: string;
  newIdentityPublicB64: string;
}
