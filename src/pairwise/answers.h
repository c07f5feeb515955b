// Answer records of the pairwise commands that have no engine record of their own, written as
// JSON in declaration order. The engine's own results (EstablishedSession, OpenedMessage,
// SessionInfo, PeerIdentityRecord, PublicBundleDto) are written as they are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/record_fields.h"
#include "crypto/peer_identity_record.h"

namespace tessarin::pairwise {

// The local identity's public half, under its handle.
struct IdentityPublic {
  std::string handle;
  std::string identity_public_b64;
  std::string signed_prekey_public_b64;
  std::optional<std::string> one_time_prekey_public_b64;
  std::uint32_t registration_id = 0;
  std::uint32_t signed_prekey_id = 0;
  TESSARIN_RECORD_FIELDS(IdentityPublic, (handle, "handle"),
                         (identity_public_b64, "identityPublicB64"),
                         (signed_prekey_public_b64, "signedPrekeyPublicB64"),
                         (one_time_prekey_public_b64, "oneTimePrekeyPublicB64"),
                         (registration_id, "registrationId"), (signed_prekey_id, "signedPrekeyId"));
};

struct UploadPreKey {
  std::uint32_t key_id = 0;
  std::string public_key;
  TESSARIN_RECORD_FIELDS(UploadPreKey, (key_id, "keyId"), (public_key, "publicKey"));
};

struct OpkBatch {
  std::vector<UploadPreKey> one_time_pre_keys;
  std::size_t unused_count = 0;
  TESSARIN_RECORD_FIELDS(OpkBatch, (one_time_pre_keys, "oneTimePreKeys"),
                         (unused_count, "unusedCount"));
};

struct UploadSignedPreKey {
  std::uint32_t key_id = 0;
  std::string public_key;
  std::string signature;
  TESSARIN_RECORD_FIELDS(UploadSignedPreKey, (key_id, "keyId"), (public_key, "publicKey"),
                         (signature, "signature"));
};

struct UploadBundle {
  std::string identity_key;
  std::uint32_t registration_id = 0;
  UploadSignedPreKey signed_pre_key;
  std::vector<UploadPreKey> one_time_pre_keys;
  TESSARIN_RECORD_FIELDS(UploadBundle, (identity_key, "identityKey"),
                         (registration_id, "registrationId"), (signed_pre_key, "signedPreKey"),
                         (one_time_pre_keys, "oneTimePreKeys"));
};

struct SealedMessage {
  std::string ciphertext_b64;
  TESSARIN_RECORD_FIELDS(SealedMessage, (ciphertext_b64, "ciphertextB64"));
};

// status: "unknown" (record null), "changed" (a different key waits) or "trusted".
struct PeerIdentityLookup {
  std::string status;
  std::optional<crypto::PeerIdentityRecord> record;
  TESSARIN_RECORD_FIELDS(PeerIdentityLookup, (status, "status"), (record, "record"));
};

}  // namespace tessarin::pairwise
