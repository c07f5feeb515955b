// Opening the local store (key selection, identity load, session restore) and wiping it.
#include <filesystem>
#include <system_error>

#include "crypto/error_answer.h"
#include "crypto/local_identity.h"
#include "engine/commands.h"
#include "engine/local_store_open.h"
#include "pairwise/identity_store.h"
#include "pairwise/session_persistence.h"
#include "pairwise/session_registry.h"
#include "store/data_key.h"
#include "store/requests.h"
#include "store/store_layout.h"
#include "store/store_root_claim.h"

namespace tessarin::engine {
namespace {

namespace fs = std::filesystem;
using crypto::answer_error;
using crypto::CryptoError;
using namespace store;

// Shared by both ways out of local_store_init. The flags ok and dekReady are constants because
// either way a keyed store is open by then; already_ready tells the two apart.
json::Ordered init_answer(const std::string& root_path, bool already_ready,
                          const std::vector<crypto::SessionListEntry>& sessions) {
  json::Ordered out = json::Ordered::object();
  out["ok"] = true;
  out["rootPath"] = root_path;
  out["dekReady"] = true;
  out["alreadyReady"] = already_ready;
  out["sessions"] = crypto::serialize_session_list(sessions);
  return out;
}

// Resolves links and dot segments, so that two spellings of one folder compare equal: an existing
// "/a/./b" becomes "/a/b". fs::canonical fails for a path that does not exist; the path then comes
// back unchanged and the caller compares it as written.
fs::path canonical_or_same(const fs::path& path) {
  std::error_code ec;
  fs::path canonical = fs::canonical(path, ec);
  return ec ? path : canonical;
}

}  // namespace

// The new store is built outside the shared state and installed only when it is complete, so a
// failure up to that point leaves a store opened earlier in its slot. The root is claimed before
// any folder is created in it, and the key is selected before the opening that needs it.
CommandAnswer local_store_init(crypto::CryptoState& state, platform::CredentialStore& credentials,
                               const CommandArgs& args) {
  TESSARIN_TRY_ASSIGN(auto request, read_arg<LocalStoreInitRequest>(args, "request"));
  auto resolved = resolve_store_root(request.root_path);
  if (!resolved.ok()) return answer_error(resolved.error());
  const fs::path root = *resolved;
  {
    // The block ends the lock early because the same mutex is taken again further down to install
    // the new store.
    NamedLock lock(state.local_store_mutex);
    if (state.local_store.has_value() && canonical_or_same(state.local_store->root) == root) {
      (void)confirm_dek_in_keyring(store::dek_keyring(state, credentials), state.local_store->root,
                                   state.local_store->dek);
      // Nothing is read from disk again on this path: the sessions are listed as they stand in
      // memory.
      auto sessions = crypto::list_sessions(*state.store);
      return init_answer(state.local_store->root.string(), true, sessions);
    }
  }
  if (auto claimed = claim_store_root(root); !claimed.ok()) return answer_error(claimed.error());
  std::error_code ec;
  // A folder that already exists is no error for create_directories, so opening an existing store
  // passes here too.
  fs::create_directories(root, ec);
  if (ec) return answer_error(CryptoError::from_io(ec.message()));
  if (auto folders = create_store_folders(root); !folders.ok())
    return answer_error(folders.error());
  auto dek = select_store_key(store::dek_keyring(state, credentials), root);
  if (!dek.ok()) return answer_error(dek.error());
  auto opened = open_local_store(root, *dek);
  if (!opened.ok()) return answer_error(opened.error());
  LocalStore store = std::move(opened).value();
  // Copied now because the store is moved into the state below, while the answer still needs its
  // path at the end.
  const std::string root_path = store.root.string();
  (void)write_dek_mirror(store::dek_keyring(state, credentials), store.root, store.dek);
  // A failed load and a store without an identity are treated alike: the opening goes on and
  // put_identity is not called.
  auto identity = crypto::load_identity(store);
  if (identity.ok() && identity->has_value()) {
    crypto::put_identity(*state.store, crypto::kLocalIdentityHandle, std::move(**identity));
  }
  {
    NamedLock lock(state.local_store_mutex);
    state.local_store.emplace(std::move(store));  // a store installed before is released, key wiped
  }
  auto sessions = crypto::restore_sessions(state);
  if (!sessions.ok()) return answer_error(sessions.error());
  return init_answer(root_path, false, *sessions);
}

// Files and key are handled under the mutex in one block, and memory follows after it. The store
// itself stays open throughout, with its old key unless deleteDek asks for a fresh one.
CommandAnswer local_store_wipe(crypto::CryptoState& state, platform::CredentialStore& credentials,
                               const CommandArgs& args) {
  TESSARIN_TRY_ASSIGN(auto request, read_arg<LocalStoreWipeRequest>(args, "request"));
  // An absent deleteDek counts as false, so the key changes only on an explicit request.
  const bool delete_dek = request.delete_dek.value_or(false);
  {
    NamedLock lock(state.local_store_mutex);
    if (!state.local_store.has_value())
      return answer_error(CryptoError::local_store_not_initialized());
    LocalStore& store = *state.local_store;
    // Ownership is checked before the first deletion, so a refusal leaves the folder as it was.
    if (auto owned = check_store_root_owned(store.root); !owned.ok())
      return answer_error(owned.error());
    std::error_code ec;
    fs::remove_all(store.root / kMessagesDir, ec);
    if (auto wiped = wipe_crypto_files(store); !wiped.ok()) return answer_error(wiped.error());
    // The messages folder is put back because the store remains open after the wipe.
    fs::create_directories(store.root / kMessagesDir, ec);
    if (ec) return answer_error(CryptoError::from_io(ec.message()));
    if (delete_dek) {
      // The new key replaces the stored one before the store starts sealing under it, and the
      // old key is kept until then: the store never seals under a key that is stored nowhere.
      Key32 fresh = crypto::random_key();
      if (auto stored =
              store_dek_in_keyring(store::dek_keyring(state, credentials), store.root, fresh);
          !stored.ok())
        return answer_error(stored.error());
      store.dek = fresh;
    }
  }
  // Reached only when the block above ran to its end: each error return in it leaves the sessions
  // in memory untouched.
  crypto::clear_sessions(*state.store);
  // The identity held in memory is written again, so that memory and disk agree.
  auto saved = crypto::save_identity_if_store_open(state, crypto::kLocalIdentityHandle);
  if (!saved.ok()) return answer_error(saved.error());
  return answer_null();
}

}  // namespace tessarin::engine
