// The identity key trusted for one peer user, with a pending different key while a change
// waits to be accepted or rejected.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace tessarin::crypto {

struct PeerIdentityRecord {
  std::string peer_user_id;
  std::string identity_public_b64;
  std::optional<std::string> device_id;
  bool trusted = true;
  std::optional<std::int64_t> safety_acked_at;
  std::optional<std::string> pending_identity_public_b64;

  bool operator==(const PeerIdentityRecord&) const = default;

  static constexpr std::string_view kTypeName = "PeerIdentityRecord";
  template <typename F>
  static void fields(F&& field, PeerIdentityRecord& r) {
    field("peerUserId", r.peer_user_id);
    field("identityPublicB64", r.identity_public_b64);
    field("deviceId", r.device_id);
    field("trusted", r.trusted);
    field("safetyAckedAt", r.safety_acked_at);
    field("pendingIdentityPublicB64", r.pending_identity_public_b64);
  }
};

// Peer user id -> record.
using PeerMap = std::map<std::string, PeerIdentityRecord>;

}  // namespace tessarin::crypto
