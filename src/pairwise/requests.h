// Request records of the pairwise crypto commands.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tessarin::crypto {

struct GenerateOpkBatchRequest {
  std::string handle;
  std::uint32_t count = 0;
  static constexpr std::string_view kTypeName = "GenerateOpkBatchRequest";
  template <typename F>
  static void fields(F&& field, GenerateOpkBatchRequest& r) {
    field("handle", r.handle);
    field("count", r.count);
  }
};

struct AdvanceOpkWatermarkRequest {
  std::string handle;
  std::uint32_t next_key_id = 0;
  static constexpr std::string_view kTypeName = "AdvanceOpkWatermarkRequest";
  template <typename F>
  static void fields(F&& field, AdvanceOpkWatermarkRequest& r) {
    field("handle", r.handle);
    field("nextKeyId", r.next_key_id);
  }
};

struct PublicBundleDto {
  std::string identity_public_b64;
  std::string signed_prekey_public_b64;
  std::optional<std::string> one_time_prekey_public_b64;
  static constexpr std::string_view kTypeName = "PublicBundleDto";
  template <typename F>
  static void fields(F&& field, PublicBundleDto& r) {
    field("identityPublicB64", r.identity_public_b64);
    field("signedPrekeyPublicB64", r.signed_prekey_public_b64);
    field("oneTimePrekeyPublicB64", r.one_time_prekey_public_b64);
  }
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
  static constexpr std::string_view kTypeName = "EstablishSessionRequest";
  template <typename F>
  static void fields(F&& field, EstablishSessionRequest& r) {
    field("localHandle", r.local_handle);
    field("remoteBundle", r.remote_bundle);
    field("initiator", r.initiator);
    field("remoteIdentityPublicB64", r.remote_identity_public_b64);
    field("remoteEkPublicB64", r.remote_ek_public_b64);
    field("remoteOpkPublicB64", r.remote_opk_public_b64);
    field("peerUserId", r.peer_user_id);
    field("peerDeviceId", r.peer_device_id);
    field("acceptIdentityChange", r.accept_identity_change);
  }
};

struct SealMessageRequest {
  std::string session_handle;
  std::string plaintext;
  static constexpr std::string_view kTypeName = "SealMessageRequest";
  template <typename F>
  static void fields(F&& field, SealMessageRequest& r) {
    field("sessionHandle", r.session_handle);
    field("plaintext", r.plaintext);
  }
};

struct OpenMessageRequest {
  std::string session_handle;
  std::string ciphertext_b64;
  std::optional<std::string> peer_user_id;
  std::optional<std::string> claimed_identity_public_b64;
  static constexpr std::string_view kTypeName = "OpenMessageRequest";
  template <typename F>
  static void fields(F&& field, OpenMessageRequest& r) {
    field("sessionHandle", r.session_handle);
    field("ciphertextB64", r.ciphertext_b64);
    field("peerUserId", r.peer_user_id);
    field("claimedIdentityPublicB64", r.claimed_identity_public_b64);
  }
};

struct PeerTrustRequest {
  std::string peer_user_id;
  std::string identity_public_b64;
  std::optional<std::string> device_id;
  static constexpr std::string_view kTypeName = "PeerTrustRequest";
  template <typename F>
  static void fields(F&& field, PeerTrustRequest& r) {
    field("peerUserId", r.peer_user_id);
    field("identityPublicB64", r.identity_public_b64);
    field("deviceId", r.device_id);
  }
};

struct CryptoPingRequest {
  std::string nonce;
  static constexpr std::string_view kTypeName = "CryptoPingRequest";
  template <typename F>
  static void fields(F&& field, CryptoPingRequest& r) {
    field("nonce", r.nonce);
  }
};

}  // namespace tessarin::crypto
