// The front end's only list of the native crypto and local-store commands: short key to
// command name. Nothing else in the front end spells these names.
export const cryptoCommands = Object.freeze({
  ping: 'crypto_ping',
  generateIdentity: 'crypto_generate_identity',
  exportPublicBundle: 'crypto_export_public_bundle',
  exportUploadBundle: 'crypto_export_upload_bundle',
  generateOpkBatch: 'crypto_generate_opk_batch',
  unusedOpkCount: 'crypto_unused_opk_count',
  advanceOpkWatermark: 'crypto_advance_opk_watermark',
  clearIdentity: 'crypto_clear_identity',
  clearAllIdentities: 'crypto_clear_all_identities',
  establishSession: 'crypto_establish_session',
  encrypt: 'crypto_encrypt',
  decrypt: 'crypto_decrypt',
  spikeRoundtrip: 'crypto_spike_roundtrip',
  sealMessage: 'crypto_seal_message',
  openMessage: 'crypto_open_message',
  localStoreInit: 'local_store_init',
  localStoreWipe: 'local_store_wipe',
  localStorePutMessage: 'local_store_put_message',
  localStoreListMessages: 'local_store_list_messages',
  localStoreListConversations: 'local_store_list_conversations',
  localStoreCommit: 'local_store_commit',
  listSessions: 'crypto_list_sessions',
  dropSession: 'crypto_drop_session',
  dropPeerSessions: 'crypto_drop_peer_sessions',
  peerIdentityLookup: 'crypto_peer_identity_lookup',
  peerIdentityTrust: 'crypto_peer_identity_trust',
  peerIdentityAcceptChange: 'crypto_peer_identity_accept_change',
  peerIdentityRejectChange: 'crypto_peer_identity_reject_change',
  offlineRoundtripDemo: 'crypto_offline_roundtrip_demo',
  groupInit: 'crypto_group_init',
  groupAcceptMember: 'crypto_group_accept_member',
  groupSoftAcceptMembers: 'crypto_group_soft_accept_members',
  groupUnacceptMember: 'crypto_group_unaccept_member',
  groupGetState: 'crypto_group_get_state',
  groupListSkdmTargets: 'crypto_group_list_skdm_targets',
  groupResetEpoch: 'crypto_group_reset_epoch',
  groupCreateSkdmForTargets: 'crypto_group_create_skdm_for_targets',
  groupSealSkdm: 'crypto_group_seal_skdm',
  groupProcessSkdmSealed: 'crypto_group_process_skdm_sealed',
  groupEncrypt: 'crypto_group_encrypt',
  groupDecrypt: 'crypto_group_decrypt',
  groupAssertSkdmTarget: 'crypto_group_assert_skdm_target',
  groupWipeLocal: 'crypto_group_wipe_local',
  groupListLocalIds: 'crypto_group_list_local_ids',
} as const);

export type CryptoCommandKey = keyof typeof cryptoCommands;

// The session-secret commands (the signed-in session record in the credential store).
export const sessionSecretCommands = Object.freeze({
  store: 'secrets_store_session',
  load: 'secrets_load_session',
  clear: 'secrets_clear_session',
} as const);

// The shell's link and remote-file commands: bytes of a web address, a link's preview, and
// opening a link in the system browser.
export const linkCommands = Object.freeze({
  fetchHttpBytes: 'fetch_http_bytes',
  unfurlUrl: 'unfurl_url',
  openExternalUrl: 'open_external_url',
} as const);

// The native call commands: the room-key store, the one call session and the media capability.
export const callCommands = Object.freeze({
  mediaCapability: 'call_media_capability',
  keyGenerate: 'call_key_generate',
  keyInstall: 'call_key_install',
  keyWait: 'call_key_wait',
  keyClear: 'call_key_clear',
  sessionStart: 'call_session_start',
  sessionSetMuted: 'call_session_set_muted',
  sessionDisconnect: 'call_session_disconnect',
  sessionGetState: 'call_session_get_state',
} as const);
