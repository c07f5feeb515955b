// The identity key trusted for one peer user, with a pending different key while a change
// waits to be accepted or rejected.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "common/record_fields.h"

namespace tessarin::crypto {

struct PeerIdentityRecord {
  std::string peer_user_id;
  std::string identity_public_b64;
  std::optional<std::string> device_id;
  bool trusted = true;
  std::optional<std::int64_t> safety_acked_at;
  std::optional<std::string> pending_identity_public_b64;

  bool operator==(const PeerIdentityRecord&) const = default;

  TESSARIN_RECORD_FIELDS(PeerIdentityRecord, (peer_user_id, "peerUserId"),
                         (identity_public_b64, "identityPublicB64"), (device_id, "deviceId"),
                         (trusted, "trusted"), (safety_acked_at, "safetyAckedAt"),
                         (pending_identity_public_b64, "pendingIdentityPublicB64"));
};

// Peer user id -> record.
using PeerMap = std::map<std::string, PeerIdentityRecord>;

}  // namespace tessarin::crypto
