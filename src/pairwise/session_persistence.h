// Session files: one sealed file per session under <root>/sessions, named after the persist
// key (path component rule) with ".blob". persist_session writes one; restore_sessions
// rebuilds the in-memory maps from all of them.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "crypto/crypto_error.h"
#include "pairwise/pairwise_state.h"
#include "pairwise/session_registry.h"

namespace tessarin::pairwise {

// <root>/sessions/<component of persist key>.blob, or the path component rule's error.
crypto::CryptoResult<std::filesystem::path> session_file_path(const std::filesystem::path& root,
                                                              std::string_view persist_key);

// Writes the session held under the handle. Takes the "session meta mutex", the "session
// mutex" and the "local store mutex" one after another.
crypto::CryptoResult<void> persist_session(PairwiseState& state, const std::string& handle);

// When a session's file is written: at once and durably (after whatever waits for the store's
// commit), or with the store's next commit (store/store_writes.h), which an opening uses.
enum class SessionWrite { kNow, kAtCommit };

// Writes the given state of a session (not necessarily the one in memory) under its metadata.
// The seal and open paths write the advanced state this way before they commit it.
crypto::CryptoResult<void> persist_session_state(PairwiseState& state,
                                                 const crypto::SessionMeta& meta,
                                                 const crypto::PairwiseSession& session,
                                                 SessionWrite when = SessionWrite::kNow);

// Replaces the in-memory sessions by those stored in the open store; sorted by handle.
crypto::CryptoResult<std::vector<SessionInfo>> restore_sessions(PairwiseState& state);

// true when a file was deleted, false when there was none.
crypto::CryptoResult<bool> delete_session_file(const store::LocalStore& store,
                                               std::string_view persist_key);

}  // namespace tessarin::pairwise
