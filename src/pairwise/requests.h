// Request records of the pairwise crypto commands.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/record_fields.h"

namespace tessarin::pairwise {

struct GenerateOpkBatchRequest {
  std::string handle;
  std::uint32_t count = 0;
  TESSARIN_RECORD_FIELDS(GenerateOpkBatchRequest, (handle, "handle"), (count, "count"));
};

struct AdvanceOpkWatermarkRequest {
  std::string handle;
  std::uint32_t next_key_id = 0;
  TESSARIN_RECORD_FIELDS(AdvanceOpkWatermarkRequest, (handle, "handle"),
                         (next_key_id, "nextKeyId"));
};

struct PublicBundleDto {
  std::string identity_public_b64;
  std::string signed_prekey_public_b64;
  std::optional<std::string> one_time_prekey_public_b64;
  TESSARIN_RECORD_FIELDS(PublicBundleDto, (identity_public_b64, "identityPublicB64"),
                         (signed_prekey_public_b64, "signedPrekeyPublicB64"),
                         (one_time_prekey_public_b64, "oneTimePrekeyPublicB64"));
};

struct EstablishSessionRequest {
  std::string local_handle;
  PublicBundleDto remote_bundle;
  bool initiator = false;
  std::optional<std::string> remote_identity_public_b64;
  std::optional<std::string> remote_ek_public_b64;
  std::optional<std::string> remote_opk_public_b64;
  std::optional<std::string> peer_user_id;
  std::optional<std::string> peer_device_id;
  std::optional<bool> accept_identity_change;  // absent or null: false
  // True, for an initiator: the new session and the peer record it writes wait for the store's
  // next commit instead of being durable when the command answers; the caller commits before it
  // sends anything sealed with the session (a key distribution commits once for many members).
  // A responder ignores it. Absent or null: false.
  std::optional<bool> write_at_commit;
  TESSARIN_RECORD_FIELDS(EstablishSessionRequest, (local_handle, "localHandle"),
                         (remote_bundle, "remoteBundle"), (initiator, "initiator"),
                         (remote_identity_public_b64, "remoteIdentityPublicB64"),
                         (remote_ek_public_b64, "remoteEkPublicB64"),
                         (remote_opk_public_b64, "remoteOpkPublicB64"),
                         (peer_user_id, "peerUserId"), (peer_device_id, "peerDeviceId"),
                         (accept_identity_change, "acceptIdentityChange"),
                         (write_at_commit, "writeAtCommit"));
};

struct SealMessageRequest {
  std::string session_handle;
  std::string plaintext;
  TESSARIN_RECORD_FIELDS(SealMessageRequest, (session_handle, "sessionHandle"),
                         (plaintext, "plaintext"));
};

struct OpenMessageRequest {
  std::string session_handle;
  std::string ciphertext_b64;
  std::optional<std::string> peer_user_id;
  std::optional<std::string> claimed_identity_public_b64;
  TESSARIN_RECORD_FIELDS(OpenMessageRequest, (session_handle, "sessionHandle"),
                         (ciphertext_b64, "ciphertextB64"), (peer_user_id, "peerUserId"),
                         (claimed_identity_public_b64, "claimedIdentityPublicB64"));
};

struct PeerTrustRequest {
  std::string peer_user_id;
  std::string identity_public_b64;
  std::optional<std::string> device_id;
  TESSARIN_RECORD_FIELDS(PeerTrustRequest, (peer_user_id, "peerUserId"),
                         (identity_public_b64, "identityPublicB64"), (device_id, "deviceId"));
};

struct CryptoPingRequest {
  std::string nonce;
  TESSARIN_RECORD_FIELDS(CryptoPingRequest, (nonce, "nonce"));
};

}  // namespace tessarin::pairwise
