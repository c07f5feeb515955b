/*
 * Keeps the local identity in step between memory and its sealed file, and runs the key agreement
 * with it. Saving serializes, seals and then replaces the file; loading reverses those steps.
 * Functions that take the whole state lock the identity mutex first and the local store mutex
 * second, and new code must keep that order to avoid a deadlock. save_identity and load_identity
 * take no lock themselves and rely on the caller. Changes go to a copy and reach memory after the
 * file has been written.
 */
#include "pairwise/identity_store.h"

#include <chrono>
#include <system_error>

#include "common/atomic_file.h"
#include "common/private_folder.h"
#include "pairwise/identity_file.h"
#include "store/sealed_file.h"
#include "store/store_layout.h"

namespace tessarin::pairwise {

using crypto::as_bytes;
using crypto::Bytes;
using crypto::CryptoError;
using crypto::CryptoResult;
using crypto::InitiatedSession;
using crypto::LocalIdentity;
using crypto::PairwiseSession;
using crypto::PublicBundle;
using crypto::PublicKey;
using crypto::x3dh_initiate;
using crypto::x3dh_respond;

namespace {

namespace fs = std::filesystem;

fs::path identity_path(const store::LocalStore& store) {
  return store.root / store::kSignalDir / store::kIdentityFile;
}

// A clock set before 1970 gives 0 and not a negative number, which keeps the file name suffix
// plain digits.
std::int64_t seconds_since_epoch() {
  auto now = std::chrono::system_clock::now().time_since_epoch();
  auto secs = std::chrono::duration_cast<std::chrono::seconds>(now).count();
  return secs < 0 ? 0 : secs;
}

}  // namespace

CryptoResult<void> save_identity(const store::LocalStore& store, const LocalIdentity& identity) {
  std::error_code ec = create_private_folders(store.root / store::kSignalDir);
  if (ec) return fail(CryptoError::from_io(ec.message()));
  // The plaintext with the private keys stays in a SecureString, and just the sealed bytes are
  // handed to the file writer.
  SecureString text = serialize_identity(identity);
  TESSARIN_TRY_ASSIGN(Bytes sealed, store::seal_store_file(store, as_bytes(text.str())));
  // The atomic write replaces the old file as a whole, so an interrupted save does not leave half
  // an identity.
  Status written = write_file_atomic(identity_path(store), sealed);
  if (!written.ok()) return fail(CryptoError::from_io(written.error()));
  return {};
}

CryptoResult<std::optional<LocalIdentity>> load_identity(const store::LocalStore& store) {
  const fs::path path = identity_path(store);
  std::error_code ec;
  auto file_status = fs::status(path, ec);
  if (ec || file_status.type() == fs::file_type::not_found) return std::optional<LocalIdentity>{};
  auto bytes = read_file_bytes(path);
  if (!bytes.ok()) return fail(CryptoError::from_io(bytes.error()));
  auto opened = store::open_store_file(store, *bytes);
  if (!opened.ok()) {
    // Sealed under a key this store no longer has: keep the bytes beside it.
    fs::path aside = path;
    // The time in the suffix keeps files set aside at different seconds apart, for example
    // ".undecryptable-1700000000".
    aside += ".undecryptable-" + std::to_string(seconds_since_epoch());
    fs::rename(path, aside, ec);
    return std::optional<LocalIdentity>{};
  }
  // A file that opens but does not parse is an error and stays where it is, unlike one that does
  // not open. The caller can so tell damaged content from no identity.
  TESSARIN_TRY_ASSIGN(LocalIdentity identity, parse_identity(*opened));
  return std::optional<LocalIdentity>(std::move(identity));
}

CryptoResult<void> save_identity_if_store_open(PairwiseState& state, const std::string& handle) {
  if (!local_store_ready(state)) return {};
  NamedLock identity_lock(state.store->identity_mutex);
  auto it = state.store->identities.find(handle);
  if (it == state.store->identities.end()) return {};
  NamedLock store_lock(state.local_store_mutex);
  // Checked again under the lock, because the readiness check at the top ran without it.
  if (!state.local_store.has_value()) return {};
  return save_identity(*state.local_store, it->second);
}

CryptoResult<void> change_identity(
    PairwiseState& state, const std::string& handle,
    const std::function<CryptoResult<void>(LocalIdentity&)>& change) {
  // Held through the change, the file write and the replacement, so two changes cannot start from
  // the same state and overwrite each other. `change` must not take this mutex itself.
  NamedLock identity_lock(state.store->identity_mutex);
  auto it = state.store->identities.find(handle);
  if (it == state.store->identities.end()) return fail(CryptoError::identity_not_found(handle));
  LocalIdentity changed = it->second;  // wipes itself when the change is dropped
  TESSARIN_TRY_VOID(change(changed));
  {
    NamedLock store_lock(state.local_store_mutex);
    // Without an open store the write is skipped and the change takes effect in memory alone.
    if (state.local_store.has_value())
      TESSARIN_TRY_VOID(save_identity(*state.local_store, changed));
  }
  // Reached once nothing can fail any more; each earlier error returns with the held identity
  // untouched.
  it->second = std::move(changed);
  return {};
}

CryptoResult<InitiatedSession> initiate_with_identity(CryptoStore& store, std::string_view handle,
                                                      const PublicBundle& peer) {
  NamedLock lock(store.identity_mutex);
  auto it = store.identities.find(std::string(handle));
  if (it == store.identities.end())
    return fail(CryptoError::identity_not_found(std::string(handle)));
  // Runs while the lock is held, since the private key is read straight from the map entry.
  return x3dh_initiate(it->second.identity_private, peer);
}

CryptoResult<PairwiseSession> respond_with_identity(
    CryptoStore& store, std::string_view handle, const PublicKey& initiator_identity,
    const PublicKey& initiator_ephemeral, const std::optional<PublicKey>& one_time_prekey_public) {
  NamedLock lock(store.identity_mutex);
  auto it = store.identities.find(std::string(handle));
  if (it == store.identities.end())
    return fail(CryptoError::identity_not_found(std::string(handle)));
  return x3dh_respond(it->second, initiator_identity, initiator_ephemeral, one_time_prekey_public);
}

}  // namespace tessarin::pairwise
