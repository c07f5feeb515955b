// What the engine knows about a session besides its keys: whom it belongs to, which local
// identity agreed it and under which key it is stored.
#pragma once

#include <optional>
#include <string>

#include "common/record_fields.h"

namespace tessarin::crypto {

struct SessionMeta {
  std::optional<std::string> peer_user_id;
  std::optional<std::string> peer_device_id;
  std::string local_handle;
  std::string persist_key;

  TESSARIN_RECORD_FIELDS(SessionMeta, (peer_user_id, "peerUserId"),
                         (peer_device_id, "peerDeviceId"), (local_handle, "localHandle"),
                         (persist_key, "persistKey"));
  bool operator==(const SessionMeta&) const = default;
};

}  // namespace tessarin::crypto
