/*
 * Turns a session and its metadata into a sealed record on disk and back. Writing serializes the
 * record, seals it with the open local store and hands it to the store's writer. Restoring lists
 * the sessions folder, opens and parses what it can, and refills the in-memory maps. Both
 * directions and deletion derive the file name from the persist key alone, so they agree on which
 * file belongs to a session. Writing and restoring use the store under local_store_mutex;
 * delete_session_file takes no lock and works on the store its caller passes.
 */
#include "pairwise/session_persistence.h"

#include <algorithm>
#include <system_error>

#include "common/folder_files.h"
#include "crypto/session_ids.h"
#include "pairwise/session_file.h"
#include "store/path_component.h"
#include "store/sealed_file.h"
#include "store/store_layout.h"
#include "store/store_writes.h"

namespace tessarin::pairwise {

using crypto::as_bytes;
using crypto::Bytes;
using crypto::CryptoError;
using crypto::CryptoResult;
using crypto::PairwiseSession;
using crypto::session_handle_for;
using crypto::SessionMeta;

namespace {

namespace fs = std::filesystem;

// The text after the last "." of a name; none when there is no ".", the only "." is the first
// character, or the name is "..".
std::string_view extension_of(std::string_view name) {
  if (name == "..") return {};
  auto dot = name.rfind('.');
  // ".blob" has its last dot at 0 and answers empty, while "a.b.blob" has it at 3 and answers
  // "blob".
  if (dot == std::string_view::npos || dot == 0) return {};
  return name.substr(dot + 1);
}

}  // namespace

CryptoResult<fs::path> session_file_path(const fs::path& root, std::string_view persist_key) {
  TESSARIN_TRY_ASSIGN(std::string component, store::sanitize_path_component(persist_key));
  return root / store::kSessionsDir / (component + store::kBlobExtension);
}

CryptoResult<void> persist_session_state(PairwiseState& state, const SessionMeta& meta,
                                         const PairwiseSession& session, SessionWrite when) {
  SecureString record = serialize_session_record(meta, session);
  // Held until the write call returns, so the store checked here is the one that seals and
  // receives the record. Serializing needs no store and is done before.
  NamedLock lock(state.local_store_mutex);
  if (!state.local_store.has_value()) return fail(CryptoError::local_store_not_initialized());
  TESSARIN_TRY_ASSIGN(fs::path path, session_file_path(state.local_store->root, meta.persist_key));
  TESSARIN_TRY_ASSIGN(Bytes sealed,
                      store::seal_store_file(*state.local_store, as_bytes(record.str())));
  if (when == SessionWrite::kAtCommit) {
    // Success here means only that the sealed bytes wait for the commit, not that the file is on
    // disk.
    return store::write_store_file_at_commit(*state.local_store, path, std::move(sealed),
                                             store::WaitRank::kState);
  }
  return store::write_store_file_now(*state.local_store, path, sealed);
}

CryptoResult<void> persist_session(PairwiseState& state, const std::string& handle) {
  std::optional<SessionMeta> meta = get_session_meta(*state.store, handle);
  if (!meta.has_value()) return fail(CryptoError::session_not_found(handle));
  // Copying the session keeps session_mutex free during sealing and file writing. Metadata and
  // session are looked up under separate locks, so a removal in between ends in the second
  // session_not_found.
  PairwiseSession snapshot;  // wiped when it leaves scope
  {
    NamedLock lock(state.store->session_mutex);
    auto it = state.store->sessions.find(handle);
    if (it == state.store->sessions.end()) return fail(CryptoError::session_not_found(handle));
    snapshot = it->second;
  }
  return persist_session_state(state, *meta, snapshot);
}

CryptoResult<std::vector<SessionInfo>> restore_sessions(PairwiseState& state) {
  // Comes before the store is checked, so a failure further down returns with the previous
  // sessions already gone from memory.
  clear_sessions(*state.store);
  struct ReadFile {
    std::string name;
    SecureBytes plaintext;
  };
  // Opened records are collected under the store lock and parsed after it is released, so the
  // registry's mutexes are not taken while it is held.
  std::vector<ReadFile> files;
  {
    NamedLock lock(state.local_store_mutex);
    if (!state.local_store.has_value()) return fail(CryptoError::local_store_not_initialized());
    const store::LocalStore& local = *state.local_store;
    fs::path folder = local.root / store::kSessionsDir;
    std::error_code ec;
    auto folder_status = fs::status(folder, ec);
    if (ec || folder_status.type() == fs::file_type::not_found) return std::vector<SessionInfo>{};
    auto listing = FolderFiles::open(folder);
    if (!listing.ok()) return fail(CryptoError::from_io(listing.error().message()));
    store::SealedFileOpener opener(local);
    while (auto name = listing->next_name(ec)) {
      // A file that cannot be read, opened or parsed is skipped, so one damaged record does not
      // keep the others from being restored.
      if (extension_of(*name) != "blob") continue;
      auto bytes = listing->read(*name);
      if (!bytes.ok()) continue;
      auto opened = opener.open(*bytes);
      // A file taken from one short read that does not open is read again to its end.
      if (!opened.ok() && bytes->size() < FolderFiles::kFirstRead) {
        bytes = listing->read_whole(*name);
        if (!bytes.ok()) continue;
        opened = opener.open(*bytes);
      }
      if (!opened.ok()) continue;
      files.push_back({std::move(*name), std::move(opened).value()});
    }
    // The loop stops both at the end of the folder and on a listing error; ec tells them apart, so
    // a partial listing is not returned as complete.
    if (ec) return fail(CryptoError::from_io(ec.message()));
  }
  std::vector<SessionInfo> entries;
  for (const ReadFile& file : files) {
    auto restored = parse_session_record(file.plaintext);
    if (!restored.has_value()) continue;
    // Only the file that its persist key names holds the session: a record found under another
    // name (a copy, or a stale file of a colliding id) would bring back an older state.
    auto own_name = store::sanitize_path_component(restored->meta.persist_key);
    // For a key whose component is "abc", only "abc.blob" passes; the same record in
    // "abc-copy.blob" is skipped.
    if (!own_name.ok() || *own_name + store::kBlobExtension != file.name) continue;
    std::string handle = session_handle_for(restored->meta.persist_key);
    entries.push_back(session_list_entry(handle, restored->meta));
    put_session(*state.store, handle, restored->session, restored->meta);
  }
  std::stable_sort(entries.begin(), entries.end(),
                   [](const SessionInfo& a, const SessionInfo& b) { return a.handle < b.handle; });
  return entries;
}

CryptoResult<bool> delete_session_file(const store::LocalStore& store,
                                       std::string_view persist_key) {
  TESSARIN_TRY_ASSIGN(fs::path path, session_file_path(store.root, persist_key));
  // Dropped before the file is removed, since a write still waiting would bring the file back at
  // the next commit.
  store::forget_waiting_file(store, path);
  std::error_code ec;
  // Looks at the entry itself without following a symbolic link, so a link whose target is gone is
  // still found and removed.
  auto file_status = fs::symlink_status(path, ec);
  if (ec || file_status.type() == fs::file_type::not_found) return false;
  if (!fs::remove(path, ec) && ec) return fail(CryptoError::from_io(ec.message()));
  return !ec;
}

}  // namespace tessarin::pairwise
