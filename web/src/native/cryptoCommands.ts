// The front end's one list of the native crypto and local-store commands: short key to command
// name. The wrappers of this folder call through it and nothing else spells these names. Each
// name is checked against the generated command contract, so a key naming a command the native
// side does not have fails the type check.
import type { NativeCommandName } from '../contract/nativeCommands';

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
} as const satisfies Readonly<Record<string, NativeCommandName>>);

export type CryptoCommandKey = keyof typeof cryptoCommands;
