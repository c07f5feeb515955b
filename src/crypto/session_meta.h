// What the engine knows about a session besides its keys: whom it belongs to and where it is
// stored.
#pragma once

#include <optional>
#include <string>

namespace tessarin::crypto {

struct SessionMeta {
  std::string persist_key;
  std::optional<std::string> peer_user_id;
  std::optional<std::string> peer_device_id;
};

}  // namespace tessarin::crypto
