// Answer records of the pairwise commands that have no engine record of their own, written as
// JSON in declaration order. The engine's own results (EstablishedSession, OpenedMessage,
// SessionInfo, PeerIdentityRecord, PublicBundleDto) are written as they are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "crypto/peer_identity_record.h"

namespace tessarin::crypto {

// The local identity's public half, under its handle.
struct IdentityPublic {
  std::string handle;
  std::string identity_public_b64;
  std::string signed_prekey_public_b64;
  std::optional<std::string> one_time_prekey_public_b64;
  std::uint32_t registration_id = 0;
  std::uint32_t signed_prekey_id = 0;
  static constexpr std::string_view kTypeName = "IdentityPublic";
  template <typename F>
  static void fields(F&& field, IdentityPublic& r) {
    field("handle", r.handle);
    field("identityPublicB64", r.identity_public_b64);
    field("signedPrekeyPublicB64", r.signed_prekey_public_b64);
    field("oneTimePrekeyPublicB64", r.one_time_prekey_public_b64);
    field("registrationId", r.registration_id);
    field("signedPrekeyId", r.signed_prekey_id);
  }
};

struct UploadPreKey {
  std::uint32_t key_id = 0;
  std::string public_key;
  static constexpr std::string_view kTypeName = "UploadPreKey";
  template <typename F>
  static void fields(F&& field, UploadPreKey& r) {
    field("keyId", r.key_id);
    field("publicKey", r.public_key);
  }
};

struct OpkBatch {
  std::vector<UploadPreKey> one_time_pre_keys;
  std::size_t unused_count = 0;
  static constexpr std::string_view kTypeName = "OpkBatch";
  template <typename F>
  static void fields(F&& field, OpkBatch& r) {
    field("oneTimePreKeys", r.one_time_pre_keys);
    field("unusedCount", r.unused_count);
  }
};

struct UploadSignedPreKey {
  std::uint32_t key_id = 0;
  std::string public_key;
  std::string signature;
  static constexpr std::string_view kTypeName = "UploadSignedPreKey";
  template <typename F>
  static void fields(F&& field, UploadSignedPreKey& r) {
    field("keyId", r.key_id);
    field("publicKey", r.public_key);
    field("signature", r.signature);
  }
};

struct UploadBundle {
  std::string identity_key;
  std::uint32_t registration_id = 0;
  UploadSignedPreKey signed_pre_key;
  std::vector<UploadPreKey> one_time_pre_keys;
  static constexpr std::string_view kTypeName = "UploadBundle";
  template <typename F>
  static void fields(F&& field, UploadBundle& r) {
    field("identityKey", r.identity_key);
    field("registrationId", r.registration_id);
    field("signedPreKey", r.signed_pre_key);
    field("oneTimePreKeys", r.one_time_pre_keys);
  }
};

struct SealedMessage {
  std::string ciphertext_b64;
  static constexpr std::string_view kTypeName = "SealedMessage";
  template <typename F>
  static void fields(F&& field, SealedMessage& r) {
    field("ciphertextB64", r.ciphertext_b64);
  }
};

// status: "unknown" (record null), "changed" (a different key waits) or "trusted".
struct PeerIdentityLookup {
  std::string status;
  std::optional<PeerIdentityRecord> record;
  static constexpr std::string_view kTypeName = "PeerIdentityLookup";
  template <typename F>
  static void fields(F&& field, PeerIdentityLookup& r) {
    field("status", r.status);
    field("record", r.record);
  }
};

}  // namespace tessarin::crypto
