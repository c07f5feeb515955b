/*
 * Reads and removes entries in the two maps that hold sessions and their metadata, both keyed by
 * handle. Each map has its own mutex and the two are never held together here, so other threads
 * can briefly see metadata whose session is already gone. Listings are built from the metadata
 * map, while session_count counts the session map.
 */
#include "pairwise/session_registry.h"

#include <algorithm>

namespace tessarin::pairwise {

using crypto::SessionMeta;
namespace {}  // namespace

std::optional<SessionMeta> get_session_meta(CryptoStore& store, const std::string& handle) {
  NamedLock lock(store.session_meta_mutex);
  auto it = store.session_meta.find(handle);
  if (it == store.session_meta.end()) return std::nullopt;
  return it->second;
}

std::vector<std::pair<std::string, SessionMeta>> list_session_metas(CryptoStore& store) {
  NamedLock lock(store.session_meta_mutex);
  std::vector<std::pair<std::string, SessionMeta>> out(store.session_meta.begin(),
                                                       store.session_meta.end());
  // std::string compares bytes as unsigned char: UTF-8 byte order, prefixes first.
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  return out;
}

SessionInfo session_list_entry(const std::string& handle, const SessionMeta& meta) {
  return {handle, meta.persist_key, meta.peer_user_id, meta.peer_device_id};
}

std::vector<SessionInfo> list_sessions(CryptoStore& store) {
  std::vector<SessionInfo> out;
  for (const auto& [handle, meta] : list_session_metas(store))
    out.push_back(session_list_entry(handle, meta));
  return out;
}

std::optional<SessionMeta> remove_session(CryptoStore& store, const std::string& handle) {
  {
    NamedLock lock(store.session_mutex);
    store.sessions.erase(handle);  // the session wipes itself as it is destroyed
  }
  NamedLock lock(store.session_meta_mutex);
  auto it = store.session_meta.find(handle);
  // nullopt says only that there was no metadata; a session under the handle has been erased by
  // now all the same.
  if (it == store.session_meta.end()) return std::nullopt;
  // Moved out first, because erasing the entry destroys it.
  SessionMeta meta = std::move(it->second);
  store.session_meta.erase(it);
  return meta;
}

void clear_sessions(CryptoStore& store) {
  {
    // The inner scope releases this mutex before the metadata mutex is taken, in the same order as
    // remove_session.
    NamedLock lock(store.session_mutex);
    store.sessions.clear();
  }
  NamedLock lock(store.session_meta_mutex);
  store.session_meta.clear();
}

std::size_t session_count(CryptoStore& store) {
  NamedLock lock(store.session_mutex);
  return store.sessions.size();
}

}  // namespace tessarin::pairwise
