// The local identity: generation, one-time prekey batches and watermark, the public and upload
// bundles, and clearing.
#include <algorithm>
#include <filesystem>
#include <system_error>

#include "common/base64.h"
#include "crypto/local_identity.h"
#include "pairwise/identity_store.h"
#include "pairwise/pairwise_engine.h"
#include "pairwise/session_registry.h"
#include "store/store_hold.h"
#include "store/store_layout.h"

namespace tessarin::pairwise {

using crypto::compute_public_bundle;
using crypto::CryptoError;
using crypto::CryptoResult;
using crypto::generate_one_time_prekeys;
using crypto::kLocalIdentityHandle;
using crypto::list_one_time_prekeys;
using crypto::LocalIdentity;
using crypto::OneTimePrekeyPublic;
using crypto::PublicBundle;
using crypto::PublicKey;

namespace {

// Upper bound on the one-time prekeys made by one request.
constexpr std::uint32_t kMaxBatch = 100;

// An absent key stays null in the answer instead of turning into an empty string.
std::optional<std::string> key_text(const std::optional<PublicKey>& key) {
  if (!key.has_value()) return std::nullopt;
  return base64_encode(*key);
}

IdentityPublic identity_public(const LocalIdentity& identity) {
  PublicBundle bundle = compute_public_bundle(identity);
  // The values follow the declaration order of IdentityPublic. The last two are both 32-bit ids,
  // so swapping them would still compile.
  return {kLocalIdentityHandle,
          base64_encode(bundle.identity_public),
          base64_encode(bundle.signed_prekey_public),
          key_text(bundle.one_time_prekey_public),
          identity.registration_id,
          identity.signed_prekey_id};
}

std::vector<UploadPreKey> upload_pre_keys(const std::vector<OneTimePrekeyPublic>& keys) {
  std::vector<UploadPreKey> out;
  out.reserve(keys.size());
  for (const auto& key : keys) out.push_back({key.key_id, base64_encode(key.public_key)});
  return out;
}

// Runs `read` on the identity under the handle while the "identity mutex" is held.
template <typename F>
auto with_identity(PairwiseState& state, const std::string& handle, F&& read)
    -> CryptoResult<decltype(read(std::declval<const LocalIdentity&>()))> {
  // Held until `read` has returned, so `read` must answer a value of its own and not a reference
  // into the identity, which may be erased once the lock is gone.
  NamedLock lock(state.store->identity_mutex);
  auto it = state.store->identities.find(handle);
  if (it == state.store->identities.end()) return fail(CryptoError::identity_not_found(handle));
  return read(it->second);
}

// The store's crypto files, and with `identity_file` the identity file too, go when a store is
// open; whatever the deletion reports is dropped.
void wipe_store_crypto_files(PairwiseState& state, bool identity_file) {
  (void)store::with_store(state, [identity_file](store::LocalStore& store) -> CryptoResult<void> {
    if (identity_file) {
      std::error_code ec;
      // The error_code form does not throw, and a file that is already missing does not count as
      // an error.
      std::filesystem::remove(store.root / store::kSignalDir / store::kIdentityFile, ec);
    }
    (void)store::wipe_crypto_files(store);
    return {};
  });
}

}  // namespace

// Looks in memory, then in the store's identity file, and makes new keys only when both have none.
// An existing identity is therefore answered again and not replaced.
CryptoResult<IdentityPublic> PairwiseEngine::generate_identity() {
  const std::string handle = kLocalIdentityHandle;
  {
    NamedLock lock(state_.store->identity_mutex);
    auto it = state_.store->identities.find(handle);
    if (it != state_.store->identities.end()) return identity_public(it->second);
  }
  if (store::local_store_ready(state_)) {
    // A load that fails ends the call here. Going on would generate a new identity and save it
    // over one that merely could not be read.
    TESSARIN_TRY_ASSIGN(
        std::optional<LocalIdentity> loaded,
        store::with_store(state_, [](store::LocalStore& store) { return load_identity(store); }));
    if (loaded.has_value()) {
      // The answer is built first because the next line moves the identity away.
      IdentityPublic answer = identity_public(*loaded);
      put_identity(*state_.store, handle, std::move(*loaded));
      return answer;
    }
  }
  LocalIdentity identity = crypto::generate_identity();
  IdentityPublic answer = identity_public(identity);
  // Saving comes before the identity is put in memory, so a failed save leaves no identity that
  // exists only until restart. With no store ready, the identity is held in memory alone.
  if (store::local_store_ready(state_)) {
    // On a failed save `identity` wipes itself.
    TESSARIN_TRY_VOID(store::with_store(
        state_, [&identity](store::LocalStore& store) { return save_identity(store, identity); }));
  }
  put_identity(*state_.store, handle, std::move(identity));
  return answer;
}

CryptoResult<OpkBatch> PairwiseEngine::generate_opk_batch(const GenerateOpkBatchRequest& request) {
  // 0 becomes 1, 30 stays 30 and 250 becomes 100.
  const std::uint32_t n = request.count == 0 ? 1 : std::min(request.count, kMaxBatch);
  std::vector<OneTimePrekeyPublic> made;
  std::size_t unused = 0;
  // The new keys exist only once the identity file holds them: a peer must never be offered a
  // key that a restart loses.
  TESSARIN_TRY_VOID(
      change_identity(state_, request.handle, [&](LocalIdentity& identity) -> CryptoResult<void> {
        // `made` and `unused` are captured by reference to carry results out of the callback. They
        // are used only after change_identity has succeeded, so keys from a failed change are not
        // answered.
        TESSARIN_TRY_ASSIGN(made, generate_one_time_prekeys(identity, n));
        // Counted after generation, so the new keys are included.
        unused = identity.one_time_prekeys.size();
        return CryptoResult<void>{};
      }));
  return OpkBatch{upload_pre_keys(made), unused};
}

CryptoResult<std::uint32_t> PairwiseEngine::advance_opk_watermark(
    const AdvanceOpkWatermarkRequest& request) {
  std::uint32_t next = 0;
  TESSARIN_TRY_VOID(
      change_identity(state_, request.handle, [&](LocalIdentity& identity) -> CryptoResult<void> {
        // The id only moves forward, so ids already handed out are not used again. With the next
        // id at 40, a request for 25 leaves 40 and a request for 60 sets 60.
        if (request.next_key_id > identity.next_one_time_prekey_id)
          identity.next_one_time_prekey_id = request.next_key_id;
        next = identity.next_one_time_prekey_id;
        return CryptoResult<void>{};
      }));
  return next;
}

// Counts the keys held in memory and does not read the identity file.
CryptoResult<std::size_t> PairwiseEngine::unused_opk_count(const std::string& handle) {
  return with_identity(state_, handle, [](const LocalIdentity& identity) {
    return identity.one_time_prekeys.size();
  });
}

// Computed from the private identity under its lock; only public halves leave the callback.
CryptoResult<PublicBundleDto> PairwiseEngine::export_public_bundle(const std::string& handle) {
  return with_identity(state_, handle, [](const LocalIdentity& identity) {
    PublicBundle bundle = compute_public_bundle(identity);
    return PublicBundleDto{base64_encode(bundle.identity_public),
                           base64_encode(bundle.signed_prekey_public),
                           key_text(bundle.one_time_prekey_public)};
  });
}

CryptoResult<UploadBundle> PairwiseEngine::export_upload_bundle(const std::string& handle) {
  return with_identity(state_, handle, [](const LocalIdentity& identity) {
    PublicBundle bundle = compute_public_bundle(identity);
    // The one-time prekeys listed are those the identity holds now, so exporting twice without a
    // change in between lists the same keys. Exporting does not mark them as used.
    return UploadBundle{
        base64_encode(bundle.identity_public), identity.registration_id,
        UploadSignedPreKey{identity.signed_prekey_id, base64_encode(bundle.signed_prekey_public),
                           base64_encode(signed_prekey_tag(identity))},
        upload_pre_keys(list_one_time_prekeys(identity))};
  });
}

CryptoResult<bool> PairwiseEngine::clear_identity(const std::string& handle) {
  bool removed = false;
  {
    NamedLock lock(state_.store->identity_mutex);
    removed = state_.store->identities.erase(handle) > 0;  // the keys wipe themselves
  }
  // A handle that names no identity changes nothing: the sessions and files of the identity
  // that is held stay.
  if (!removed) return false;
  // Runs after the identity lock is released, so that lock is not held while sessions are cleared
  // and files deleted.
  clear_sessions(*state_.store);
  // The identity file has to go too, otherwise the next generate_identity would load the cleared
  // identity from it again.
  wipe_store_crypto_files(state_, true);
  return true;
}

// Unlike clear_identity, this has no early return: sessions and crypto files are cleared even when
// the map was already empty.
CryptoResult<void> PairwiseEngine::clear_all_identities() {
  {
    NamedLock lock(state_.store->identity_mutex);
    state_.store->identities.clear();
  }
  clear_sessions(*state_.store);
  // False skips the explicit removal of the identity file that clear_identity asks for.
  wipe_store_crypto_files(state_, false);
  return {};
}

}  // namespace tessarin::pairwise
