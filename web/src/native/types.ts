// The shapes of the crypto and store commands' answers, as far as the front end reads them.

export interface PingResult {
  ok: boolean;
  nonce: string;
  engine: string;
  identityCount: number;
  sessionCount: number;
  localStoreReady: boolean;
}

export interface IdentityPublic {
  handle: string;
  identityPublicB64: string;
  signedPrekeyPublicB64: string;
  oneTimePrekeyPublicB64: string | null;
}

export interface UploadPreKey {
  keyId: number;
  publicKey: string;
}

export interface UploadBundle {
  identityKey: string;
  registrationId: number;
  signedPreKey: { keyId: number; publicKey: string; signature: string };
  oneTimePreKeys: UploadPreKey[];
}

export interface OpkBatch {
  oneTimePreKeys: UploadPreKey[];
  unusedCount: number;
}

export interface RemoteBundle {
  identityPublicB64: string;
  signedPrekeyPublicB64: string;
  oneTimePrekeyPublicB64: string | null;
}

export interface EstablishSessionRequest {
  localHandle: string;
  remoteBundle: RemoteBundle;
  initiator: boolean;
  peerUserId: string;
  peerDeviceId: string;
  acceptIdentityChange: boolean;
  remoteIdentityPublicB64?: string | null;
  remoteEkPublicB64?: string | null;
  remoteOpkPublicB64?: string | null;
}

export interface EstablishedSession {
  sessionHandle: string;
  ephemeralPublicB64: string;
  peerIdentityPublicB64: string;
  tofuStatus: string;
  accepted: boolean;
}

export interface SpikeRoundtripResult {
  ok: boolean;
  plaintextOut: string;
  note: string;
}

export interface OpenMessageRequest {
  sessionHandle: string;
  ciphertextB64: string;
  peerUserId: string;
  claimedIdentityPublicB64?: string | null;
}

export interface OpenedMessage {
  /** "ok", "identity_changed", "blocked" or another status of the engine. */
  status: string;
  plaintext: string | null;
  peerUserId: string | null;
  storedIdentityPublicB64: string | null;
  newIdentityPublicB64: string | null;
}

export interface SessionInfo {
  handle: string;
  peerUserId: string | null;
  peerDeviceId: string | null;
  persistKey: string;
}

export interface PeerIdentityRecord {
  peerUserId: string;
  identityPublicB64: string;
  deviceId?: string | null;
  trusted: boolean;
  safetyAckedAt?: number | null;
  pendingIdentityPublicB64?: string | null;
}

export interface PeerIdentityLookup {
  status: 'unknown' | 'changed' | 'trusted';
  record: PeerIdentityRecord | null;
}

export interface LocalStoreInitResult {
  ok: boolean;
  rootPath: string;
  dekReady: boolean;
  alreadyReady: boolean;
  sessions: SessionInfo[];
}

/** A native message record of the local store; its payload is the page's own JSON text. */
export interface StoredMessageRecord {
  id: string;
  conversationId: string;
  serverTs: number;
  sendState: string;
  peerUserId?: string | null;
  payload: string;
}

export interface OfflineRoundtripResult {
  plaintextOut: string;
  identityChangeBlocks: boolean;
  localMessages: number;
}

export interface GroupState {
  conversationId: string;
  localUserId: string;
  hasOwnSenderKey: boolean;
  acceptedMemberIds: string[];
  remoteSenderIds: string[];
  ownKeyJustMinted: boolean;
  remoteCount: number;
  groupEpoch: number;
}

export interface GroupAcceptResult {
  groupEpoch: number;
  newlyAccepted: boolean;
  epochReset: boolean;
}

export interface GroupSoftAcceptResult {
  groupEpoch: number;
  acceptedMemberIds: string[];
  newlyAcceptedCount: number;
}

export interface SkdmForTargets {
  skdmHandle: string;
  targetUserIds: string[];
}

export interface SkdmProcessResult {
  ok: boolean;
  epochAdopted: boolean;
  groupEpoch: number;
}

export interface GroupCiphertext {
  ciphertextB64: string;
  groupEpoch: number;
}

export interface GroupDecryptRequest {
  conversationId: string;
  senderUserId: string;
  ciphertextB64: string;
  groupEpoch: number;
}

export interface GroupDecryptResult {
  status: string;
  plaintext: string | null;
  groupEpoch: number;
}

export interface GroupWipeResult {
  deletedBlob: boolean;
  clearedMembership: boolean;
}

export interface GroupUnacceptResult {
  removed: boolean;
  groupEpoch: number;
  epochReset: boolean;
  acceptedMemberIds: string[];
}
