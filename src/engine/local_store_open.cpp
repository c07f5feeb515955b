/*
 * Builds the store in a local variable and hands it over only when both caches are settled, so a
 * failed opening gives an error and no half-filled store. A cache that fails to decrypt ends up
 * empty and the opening goes on.
 */
#include "engine/local_store_open.h"

#include <system_error>

#include "common/atomic_file.h"
#include "common/log.h"
#include "group/membership_file.h"
#include "pairwise/peer_identity.h"
#include "store/quarantine.h"
#include "store/store_layout.h"

namespace tessarin::engine {
namespace fs = std::filesystem;
using crypto::CryptoError;
using store::LocalStore;

crypto::CryptoResult<LocalStore> open_local_store(fs::path root, const Key32& dek) {
  TESSARIN_TRY_ASSIGN(LocalStore store, store::open_store_root(std::move(root), dek));

  if (auto peers = pairwise::load_peer_identities(store); !peers.ok()) {
    if (peers.error().kind != CryptoError::Kind::kDecryptFailed)
      return fail(std::move(peers).error());
    // The records cannot be read under this key: keep the file aside rather than lose it.
    TESSARIN_TRY_ASSIGN(fs::path quarantine, store::create_quarantine_folder(store.root));
    std::error_code ec;
    fs::rename(store.root / store::kPeersFile, quarantine / store::kPeersFile, ec);
    // A failed move ends the opening, so no store starts with empty peers while the unread file is
    // still in place.
    if (ec) return fail(CryptoError::from_io(ec));
    log_line("quarantined unloadable store data under " + quarantine.string());
    store.peers.clear();
  }

  if (auto membership = group::load_membership(store); !membership.ok()) {
    if (membership.error().kind != CryptoError::Kind::kDecryptFailed) {
      return fail(std::move(membership).error());
    }
    if (auto removed = remove_file_if_present(store.root / store::kMembershipFile); !removed.ok())
      return fail(CryptoError::from_io(removed.error()));
    // Drops whatever the failed load may have left in the cache, so that it agrees with the file
    // just removed.
    store.membership.clear();
  }
  return store;
}

}  // namespace tessarin::engine
