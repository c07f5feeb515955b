// The one error type of the local store, the pairwise engine and the group crypto, and its
// mapping to the text a command answers.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <system_error>

#include "common/error_text_form.h"
#include "common/os_error.h"
#include "common/result.h"

namespace tessarin::crypto {

struct CryptoError {
  enum class Kind {
    kIdentityNotFound,
    kSessionNotFound,
    kInvalidPublicKey,
    kDecryptFailed,
    kEncryptFailed,
    kGroupKeyStore,
    kIdentityKeyChanged,
    kOpenBlocked,
    kLocalStoreNotInitialized,
    kPeerUserIdRequired,
    kNoBoundPeerIdentity,
    kClaimedIdentityMismatch,
    kGroupEpochMismatch,
    kSenderKeyNotFound,
    kInvalidSkdm,
    kMemberNotAccepted,
    kGroupNotInitialized,
    kGroupBlobUnloadable,
    kLocalStoreError,
    kInternalError,
  };

  Kind kind = Kind::kInternalError;
  // What the error is about: the identity or session handle, the peer, the member, or the
  // detail text.
  std::string subject;
  // The peer's identity key as stored and as now presented (identity key changed only).
  std::string stored_key;
  std::string new_key;
  // Numeric fields of the epoch mismatch.
  std::uint64_t expected = 0;
  std::uint64_t got = 0;

  static CryptoError identity_not_found(std::string handle) {
    return {Kind::kIdentityNotFound, std::move(handle)};
  }
  static CryptoError session_not_found(std::string handle) {
    return {Kind::kSessionNotFound, std::move(handle)};
  }
  static CryptoError invalid_public_key() { return {Kind::kInvalidPublicKey}; }
  static CryptoError decrypt_failed() { return {Kind::kDecryptFailed}; }
  static CryptoError encrypt_failed() { return {Kind::kEncryptFailed}; }
  static CryptoError group_key_store(std::string detail) {
    return {Kind::kGroupKeyStore, std::move(detail)};
  }
  static CryptoError identity_key_changed(std::string peer, std::string stored, std::string fresh) {
    return {Kind::kIdentityKeyChanged, std::move(peer), std::move(stored), std::move(fresh)};
  }
  static CryptoError open_blocked(std::string peer) {
    return {Kind::kOpenBlocked, std::move(peer)};
  }
  static CryptoError local_store_not_initialized() { return {Kind::kLocalStoreNotInitialized}; }
  static CryptoError peer_user_id_required() { return {Kind::kPeerUserIdRequired}; }
  static CryptoError no_bound_peer_identity() { return {Kind::kNoBoundPeerIdentity}; }
  static CryptoError claimed_identity_mismatch() { return {Kind::kClaimedIdentityMismatch}; }
  static CryptoError group_epoch_mismatch(std::uint64_t expected_epoch, std::uint64_t got_epoch) {
    CryptoError e{Kind::kGroupEpochMismatch};
    e.expected = expected_epoch;
    e.got = got_epoch;
    return e;
  }
  static CryptoError sender_key_not_found() { return {Kind::kSenderKeyNotFound}; }
  static CryptoError invalid_skdm() { return {Kind::kInvalidSkdm}; }
  static CryptoError member_not_accepted(std::string member) {
    return {Kind::kMemberNotAccepted, std::move(member)};
  }
  static CryptoError group_not_initialized(std::string detail) {
    return {Kind::kGroupNotInitialized, std::move(detail)};
  }
  static CryptoError group_blob_unloadable(std::string detail) {
    return {Kind::kGroupBlobUnloadable, std::move(detail)};
  }
  static CryptoError local_store(std::string detail) {
    return {Kind::kLocalStoreError, std::move(detail)};
  }
  static CryptoError internal(std::string detail) {
    return {Kind::kInternalError, std::move(detail)};
  }
  // An I/O failure: the detail is the operating system's own text.
  static CryptoError from_io(std::string os_text) { return local_store(std::move(os_text)); }
  // "<description> (os error <number>)"
  static CryptoError from_io(const std::error_code& ec) { return from_io(os_error_text(ec)); }

  // The message text (logs print it; most commands answer it).
  std::string message() const;
  // The values of its form's fields, in the form's order.
  std::array<std::string, 3> field_values() const;
  // What a command answers: the code line of the eight kinds that have one, else the message.
  std::string command_text() const;
};

// How each kind reads, in the order of `CryptoError::Kind`: a kind with a code answers its code
// line, every other kind its message.
inline constexpr std::array<ErrorTextForm, 20> kCryptoErrorForms = {{
    {"identity_not_found", "", {"handle"}, "identity not found: {handle}"},
    {"session_not_found", "", {"handle"}, "session not found: {handle}"},
    {"invalid_public_key", "", {}, "invalid public key"},
    {"decrypt_failed", "", {}, "decrypt failed"},
    {"encrypt_failed", "", {}, "encrypt failed"},
    {"group_key_store", "GROUP_KEY_STORE", {"detail"}, "group key store error: {detail}"},
    {"identity_key_changed",
     "IDENTITY_KEY_CHANGED",
     {"peerUserId", "storedIdentityPublicB64", "newIdentityPublicB64"},
     "peer identity key changed for {peerUserId}; confirm before trusting"},
    {"open_blocked",
     "OPEN_BLOCKED",
     {"peerUserId"},
     "open blocked: peer identity change not accepted for {peerUserId}"},
    {"local_store_not_initialized", "", {}, "local store not initialized"},
    {"peer_user_id_required", "", {}, "peer user id required for identity trust"},
    {"no_bound_peer_identity", "", {}, "session has no bound peer identity"},
    {"claimed_identity_mismatch",
     "",
     {},
     "claimed identity does not match session-bound peer identity"},
    {"epoch_mismatch",
     "EPOCH_MISMATCH",
     {"expected", "got"},
     "group epoch mismatch: expected {expected}, got {got}"},
    {"sender_key_not_found", "SENDER_KEY_NOT_FOUND", {}, "sender key not found"},
    {"invalid_skdm", "", {}, "invalid sender key distribution message"},
    {"member_not_accepted",
     "MEMBER_NOT_ACCEPTED",
     {"userId"},
     "member not accepted for SKDM: {userId}"},
    {"group_not_initialized",
     "GROUP_NOT_INITIALIZED",
     {"detail"},
     "group crypto not initialized: {detail}"},
    {"group_blob_unloadable",
     "GROUP_BLOB_UNLOADABLE",
     {"detail"},
     "group crypto blob unloadable: {detail}"},
    {"local_store_error", "", {"detail"}, "local store error: {detail}"},
    {"internal_crypto_error", "", {"detail"}, "internal crypto error: {detail}"},
}};

// What a command answers for the error (common/command_binding.h).
inline std::string command_text(const CryptoError& error) {
  return error.command_text();
}

template <typename T>
using CryptoResult = Result<T, CryptoError>;

}  // namespace tessarin::crypto
