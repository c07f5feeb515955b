// What the engine knows about a session besides its keys: whom it belongs to, which local
// identity agreed it and under which key it is stored.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tessarin::crypto {

struct SessionMeta {
  std::optional<std::string> peer_user_id;
  std::optional<std::string> peer_device_id;
  std::string local_handle;
  std::string persist_key;

  static constexpr std::string_view kTypeName = "SessionMeta";
  template <typename F>
  static void fields(F&& field, SessionMeta& r) {
    field("peerUserId", r.peer_user_id);
    field("peerDeviceId", r.peer_device_id);
    field("localHandle", r.local_handle);
    field("persistKey", r.persist_key);
  }
  bool operator==(const SessionMeta&) const = default;
};

}  // namespace tessarin::crypto
