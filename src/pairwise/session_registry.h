// Read access to the sessions held in memory and their removal. Every operation copies what
// it hands out and takes the "session mutex" and the "session meta mutex" one at a time.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/record_fields.h"
#include "crypto/session_meta.h"
#include "pairwise/pairwise_state.h"

namespace tessarin::pairwise {

struct SessionInfo {
  std::string handle;
  std::string persist_key;
  std::optional<std::string> peer_user_id;
  std::optional<std::string> peer_device_id;
  TESSARIN_RECORD_FIELDS(SessionInfo, (handle, "handle"), (peer_user_id, "peerUserId"),
                         (peer_device_id, "peerDeviceId"), (persist_key, "persistKey"));
};

std::optional<crypto::SessionMeta> get_session_meta(CryptoStore& store, const std::string& handle);
// Ordered by handle bytes (a handle before every longer one that starts with it).
std::vector<std::pair<std::string, crypto::SessionMeta>> list_session_metas(CryptoStore& store);
std::vector<SessionInfo> list_sessions(CryptoStore& store);
SessionInfo session_list_entry(const std::string& handle, const crypto::SessionMeta& meta);

// Removes (and wipes) the session, then its metadata; answers the removed metadata.
std::optional<crypto::SessionMeta> remove_session(CryptoStore& store, const std::string& handle);
// Drops every session (wiped) and every metadata entry. No file is touched.
void clear_sessions(CryptoStore& store);

std::size_t session_count(CryptoStore& store);

}  // namespace tessarin::pairwise
