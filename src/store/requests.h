// Request records of the local-store and signed-in-session commands.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tessarin::store {

struct LocalStoreInitRequest {
  std::optional<std::string> root_path;
  static constexpr std::string_view kTypeName = "LocalStoreInitRequest";
  template <typename F>
  static void fields(F&& field, LocalStoreInitRequest& r) {
    field("rootPath", r.root_path);
  }
};

struct LocalStoreWipeRequest {
  std::optional<bool> delete_dek;  // absent or null: false
  static constexpr std::string_view kTypeName = "LocalStoreWipeRequest";
  template <typename F>
  static void fields(F&& field, LocalStoreWipeRequest& r) {
    field("deleteDek", r.delete_dek);
  }
};

struct PutLocalMessageRequest {
  std::string id;
  std::string conversation_id;
  std::int64_t server_ts = 0;
  std::string send_state;
  std::optional<std::string> peer_user_id;
  std::string payload;
  static constexpr std::string_view kTypeName = "PutLocalMessageRequest";
  template <typename F>
  static void fields(F&& field, PutLocalMessageRequest& r) {
    field("id", r.id);
    field("conversationId", r.conversation_id);
    field("serverTs", r.server_ts);
    field("sendState", r.send_state);
    field("peerUserId", r.peer_user_id);
    field("payload", r.payload);
  }
};

struct StoredSession {
  std::string access_token;
  std::string refresh_token;
  std::int64_t expires_at = 0;
  std::string user_id;
  std::string device_id;
  std::string session_id;
  std::string username;
  std::string display_name;
  std::string api_base_url;
  static constexpr std::string_view kTypeName = "StoredSession";
  template <typename F>
  static void fields(F&& field, StoredSession& r) {
    field("accessToken", r.access_token);
    field("refreshToken", r.refresh_token);
    field("expiresAt", r.expires_at);
    field("userId", r.user_id);
    field("deviceId", r.device_id);
    field("sessionId", r.session_id);
    field("username", r.username);
    field("displayName", r.display_name);
    field("apiBaseUrl", r.api_base_url);
  }
};

}  // namespace tessarin::store
