// Request records of the local-store and signed-in-session commands.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/record_fields.h"

namespace tessarin::store {

struct LocalStoreInitRequest {
  std::optional<std::string> root_path;
  TESSARIN_RECORD_FIELDS(LocalStoreInitRequest, (root_path, "rootPath"));
};

struct LocalStoreWipeRequest {
  std::optional<bool> delete_dek;  // absent or null: false
  TESSARIN_RECORD_FIELDS(LocalStoreWipeRequest, (delete_dek, "deleteDek"));
};

struct PutLocalMessageRequest {
  std::string id;
  std::string conversation_id;
  std::int64_t server_ts = 0;
  std::string send_state;
  std::optional<std::string> peer_user_id;
  std::string payload;
  TESSARIN_RECORD_FIELDS(PutLocalMessageRequest, (id, "id"), (conversation_id, "conversationId"),
                         (server_ts, "serverTs"), (send_state, "sendState"),
                         (peer_user_id, "peerUserId"), (payload, "payload"));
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
  TESSARIN_RECORD_FIELDS(StoredSession, (access_token, "accessToken"),
                         (refresh_token, "refreshToken"), (expires_at, "expiresAt"),
                         (user_id, "userId"), (device_id, "deviceId"), (session_id, "sessionId"),
                         (username, "username"), (display_name, "displayName"),
                         (api_base_url, "apiBaseUrl"));
};

}  // namespace tessarin::store
