/*
 * Settles which folder is the store root, prepares it on disk and wipes its crypto files.
 * resolve_store_root checks a requested path and falls back on the default one; open_store_root
 * then makes the folders and clears leftovers before it answers the store. wipe_crypto_files works
 * on a store already opened, disk first and its caches last.
 */
#include "store/store_layout.h"

#include <system_error>

#include "common/app_data_folder.h"
#include "common/atomic_file.h"
#include "common/private_folder.h"
#include "store/interrupted_writes.h"

namespace tessarin::store {
namespace fs = std::filesystem;
namespace {

bool names_parent(const fs::path& path) {
  for (const auto& part : path) {
    // Only a whole component counts: /a/../b is refused, /a/b..c is not.
    if (part == "..") return true;
  }
  return false;
}

// Whole-component prefix test.
bool begins_with(const fs::path& path, const fs::path& base) {
  auto p = path.begin();
  for (auto b = base.begin(); b != base.end(); ++b, ++p) {
    // /a/bc does not begin with /a/b, though its text does, as bc and b differ as components. A
    // path shorter than the base fails too; an equal one passes.
    if (p == path.end() || *p != *b) return false;
  }
  return true;
}

crypto::CryptoResult<void> remove_tree(const fs::path& path) {
  std::error_code ec;
  fs::remove_all(path, ec);
  // A folder that is already gone counts as removed, so a wipe can be repeated.
  if (ec && ec != std::errc::no_such_file_or_directory)
    return fail(crypto::CryptoError::from_io(ec));
  return {};
}

crypto::CryptoResult<void> remove_file(const fs::path& path) {
  if (auto removed = remove_file_if_present(path); !removed.ok()) {
    return fail(crypto::CryptoError::from_io(removed.error()));
  }
  return {};
}

}  // namespace

fs::path canonical_store_path(const fs::path& path) {
  std::error_code ec;
  fs::path out = fs::weakly_canonical(path, ec);
  if (ec) out = path.lexically_normal();
  // /a/b/ has an empty last component and becomes /a/b, so that begins_with compares equal
  // components. The bare root / has no relative part and stays.
  if (!out.has_filename() && out.has_relative_path()) out = out.parent_path();
  return out;
}

crypto::CryptoResult<fs::path> default_store_root() {
  auto folder = app_data_folder();
  if (!folder.ok()) return fail(crypto::CryptoError::local_store(folder.error()));
  return *folder / kStoreRootName;
}

crypto::CryptoResult<fs::path> resolve_store_root(const std::optional<std::string>& requested) {
  TESSARIN_TRY_ASSIGN(fs::path default_root, default_store_root());
  if (requested) {
    fs::path wanted(*requested);
    // The check runs on the canonical form, so a link inside an allowed folder cannot lead the
    // store out of it.
    if (wanted.is_absolute() && !names_parent(wanted)) {
      fs::path canonical = canonical_store_path(wanted);
      for (const fs::path& base : {default_root, default_root.parent_path(), temporary_folder()}) {
        if (begins_with(canonical, canonical_store_path(base))) return canonical;
      }
    }
  }
  // A refused request is no error: the caller gets the default root and can tell only by
  // comparing.
  return canonical_store_path(default_root);
}

crypto::CryptoResult<void> create_store_folders(const fs::path& root) {
  for (const char* name : {kMessagesDir, kSessionsDir, kSignalDir, kGroupsDir}) {
    std::error_code ec = create_private_folders(root / name);
    if (ec) return fail(crypto::CryptoError::from_io(ec));
  }
  return {};
}

crypto::CryptoResult<LocalStore> open_store_root(fs::path root, const Key32& dek) {
  TESSARIN_TRY_VOID(create_store_folders(root));
  remove_interrupted_writes(root);
  LocalStore store;
  store.root = std::move(root);
  store.dek = dek;
  return store;
}

crypto::CryptoResult<void> wipe_crypto_files(LocalStore& store) {
  // Every removal is tried; the first failure is reported after the others ran.
  std::optional<crypto::CryptoError> first_failure;
  auto note = [&first_failure](crypto::CryptoResult<void> result) {
    if (!result.ok() && !first_failure) first_failure = std::move(result).error();
  };
  for (const char* name : {kSessionsDir, kSignalDir, kGroupsDir, kOpenedDir})
    note(remove_tree(store.root / name));
  for (const char* name : {kPeersFile, kMembershipFile}) note(remove_file(store.root / name));
  // The caches are emptied only when the files are gone and the folders stand again; a failure
  // here or below leaves them filled.
  if (first_failure) return fail(std::move(*first_failure));

  for (const char* name : {kSessionsDir, kSignalDir, kGroupsDir}) {
    std::error_code ec = create_private_folders(store.root / name);
    if (ec) return fail(crypto::CryptoError::from_io(ec));
  }
  store.peers.clear();
  store.membership.clear();
  return {};
}

}  // namespace tessarin::store
