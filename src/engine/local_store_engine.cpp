#include "engine/local_store_engine.h"

#include <filesystem>
#include <system_error>

#include "common/private_folder.h"
#include "crypto/local_identity.h"
#include "engine/local_store_open.h"
#include "pairwise/identity_store.h"
#include "pairwise/session_persistence.h"
#include "pairwise/session_registry.h"
#include "store/data_key.h"
#include "store/store_hold.h"
#include "store/store_layout.h"
#include "store/store_root_claim.h"
#include "store/store_writes.h"

namespace tessarin::engine {
namespace {

namespace fs = std::filesystem;
using crypto::CryptoError;
using crypto::CryptoResult;
using namespace store;

fs::path canonical_or_same(const fs::path& path) {
  std::error_code ec;
  fs::path canonical = fs::canonical(path, ec);
  return ec ? path : canonical;
}

}  // namespace

CryptoResult<LocalStoreInitResult> LocalStoreEngine::open(const LocalStoreInitRequest& request) {
  TESSARIN_TRY_ASSIGN(const fs::path root, resolve_store_root(request.root_path));
  {
    StoreHold hold(state_);
    if (LocalStore* open = hold.store(); open != nullptr && canonical_or_same(open->root) == root) {
      (void)confirm_dek_in_keyring(dek_keyring(state_, credentials_), open->root, open->dek);
      return LocalStoreInitResult{true, open->root.string(), true, true,
                                  pairwise::list_sessions(*state_.store)};
    }
  }
  TESSARIN_TRY_VOID(claim_store_root(root));
  std::error_code ec = create_private_folders(root);
  if (ec) return fail(CryptoError::from_io(ec.message()));
  TESSARIN_TRY_VOID(create_store_folders(root));
  TESSARIN_TRY_ASSIGN(Key32 dek, select_store_key(dek_keyring(state_, credentials_), root));
  TESSARIN_TRY_ASSIGN(LocalStore store, open_local_store(root, dek));
  const std::string root_path = store.root.string();
  (void)write_dek_mirror(dek_keyring(state_, credentials_), store.root, store.dek);
  auto identity = pairwise::load_identity(store);
  if (identity.ok() && identity->has_value()) {
    pairwise::put_identity(*state_.store, crypto::kLocalIdentityHandle, std::move(**identity));
  }
  {
    NamedLock lock(state_.local_store_mutex);
    // What the store opened before still waits to write goes to its disk first.
    if (state_.local_store.has_value()) (void)commit_store_writes(*state_.local_store);
    state_.local_store.emplace(
        std::move(store));  // a store installed before is released, key wiped
  }
  TESSARIN_TRY_ASSIGN(auto sessions, pairwise::restore_sessions(state_));
  return LocalStoreInitResult{true, root_path, true, false, std::move(sessions)};
}

CryptoResult<void> LocalStoreEngine::wipe(const LocalStoreWipeRequest& request) {
  const bool delete_dek = request.delete_dek.value_or(false);
  TESSARIN_TRY_VOID(with_store(state_, [&](LocalStore& store) -> CryptoResult<void> {
    TESSARIN_TRY_VOID(check_store_root_owned(store.root));
    // Nothing waiting for the commit outlives the files it would replace.
    store.pending = PendingWrites{};
    std::error_code ec;
    fs::remove_all(store.root / kMessagesDir, ec);
    TESSARIN_TRY_VOID(wipe_crypto_files(store));
    ec = create_private_folders(store.root / kMessagesDir);
    if (ec) return fail(CryptoError::from_io(ec.message()));
    if (delete_dek) {
      // The new key replaces the stored one before the store starts sealing under it, and the
      // old key is kept until then: the store never seals under a key that is stored nowhere.
      Key32 fresh = crypto::random_key();
      TESSARIN_TRY_VOID(store_dek_in_keyring(dek_keyring(state_, credentials_), store.root, fresh));
      store.dek = fresh;
    }
    return {};
  }));
  pairwise::clear_sessions(*state_.store);
  // The identity held in memory is written again, so that memory and disk agree.
  return pairwise::save_identity_if_store_open(state_, crypto::kLocalIdentityHandle);
}

}  // namespace tessarin::engine
