// Commands on the local identity: generation, one-time prekey batches and watermark, the
// public and upload bundles, and clearing.
#include <algorithm>
#include <filesystem>
#include <system_error>

#include "common/base64.h"
#include "crypto/error_answer.h"
#include "crypto/local_identity.h"
#include "pairwise/commands.h"
#include "pairwise/identity_store.h"
#include "pairwise/requests.h"
#include "pairwise/session_registry.h"
#include "store/store_layout.h"

namespace tessarin::crypto {
namespace {

// Upper bound for one batch request: a count of 250 yields 100 keys.
constexpr std::uint32_t kMaxBatch = 100;

// A missing key becomes an explicit JSON null, so the field is present in the answer either way.
json::Ordered key_json(const std::optional<PublicKey>& key) {
  return key.has_value() ? json::Ordered(base64_encode(*key)) : json::Ordered(nullptr);
}

// The answer is built from the public bundle and the two ids; no private key is passed in here.
json::Ordered identity_answer(const PublicBundle& bundle, std::uint32_t registration_id,
                              std::uint32_t signed_prekey_id) {
  json::Ordered out = json::Ordered::object();
  out["handle"] = kLocalIdentityHandle;
  out["identityPublicB64"] = base64_encode(bundle.identity_public);
  out["signedPrekeyPublicB64"] = base64_encode(bundle.signed_prekey_public);
  out["oneTimePrekeyPublicB64"] = key_json(bundle.one_time_prekey_public);
  out["registrationId"] = registration_id;
  out["signedPrekeyId"] = signed_prekey_id;
  return out;
}

json::Ordered identity_answer(const LocalIdentity& identity) {
  return identity_answer(compute_public_bundle(identity), identity.registration_id,
                         identity.signed_prekey_id);
}

// Keeps the order of the input list, and gives an empty array, not null, when there are no keys.
json::Ordered prekey_list_json(const std::vector<OneTimePrekeyPublic>& keys) {
  json::Ordered list = json::Ordered::array();
  for (const auto& key : keys) {
    json::Ordered item = json::Ordered::object();
    item["keyId"] = key.key_id;
    item["publicKey"] = base64_encode(key.public_key);
    list.push_back(std::move(item));
  }
  return list;
}

// Runs `read` on the identity under the handle while the "identity mutex" is held.
template <typename F>
CommandAnswer with_identity(PairwiseState& state, const std::string& handle, F&& read) {
  // The lock lives until `read` has returned, because `read` gets a reference into the map and
  // another thread could otherwise erase the entry under it. `read` must therefore not take the
  // identity mutex again.
  NamedLock lock(state.store->identity_mutex);
  auto it = state.store->identities.find(handle);
  if (it == state.store->identities.end())
    return answer_error(CryptoError::identity_not_found(handle));
  return read(it->second);
}

void wipe_store_crypto_files(PairwiseState& state) {
  // This early check runs without the mutex, so has_value is tested again once the lock is held;
  // the store may have been closed in between.
  if (!local_store_ready(state)) return;
  NamedLock lock(state.local_store_mutex);
  if (state.local_store.has_value()) (void)store::wipe_crypto_files(*state.local_store);
}

}  // namespace

// Looks for an identity in three places in turn: memory, the open store, then fresh generation. A
// repeated call therefore answers with the identity already held instead of replacing its keys.
CommandAnswer crypto_generate_identity(PairwiseState& state, const CommandArgs& /*args*/) {
  const std::string handle = kLocalIdentityHandle;
  {
    // The block releases the identity mutex before the local store mutex is taken further down.
    // Code that needs both at once, such as change_identity, takes the identity mutex first.
    NamedLock lock(state.store->identity_mutex);
    auto it = state.store->identities.find(handle);
    if (it != state.store->identities.end()) return identity_answer(it->second);
  }
  if (local_store_ready(state)) {
    // Starts out as an error, so a store that closes between the readiness check and the lock is
    // reported as not initialized and is not mistaken for a store without an identity.
    CryptoResult<std::optional<LocalIdentity>> loaded =
        fail(CryptoError::local_store_not_initialized());
    {
      NamedLock lock(state.local_store_mutex);
      if (state.local_store.has_value()) loaded = load_identity(*state.local_store);
    }
    // A read or parse failure stops here. Going on would generate a new identity and save it over
    // the stored one.
    if (!loaded.ok()) return answer_error(loaded.error());
    if (loaded->has_value()) {
      // The answer has to be built before the identity is moved into the store on the next line.
      json::Ordered answer = identity_answer(**loaded);
      put_identity(*state.store, handle, std::move(**loaded));
      return answer;
    }
  }
  // Reached when memory holds no identity and either no store is ready or the store has none to
  // offer.
  LocalIdentity identity = generate_identity();
  json::Ordered answer = identity_answer(identity);
  // The file is written before the identity goes into memory, so a failed save leaves no identity
  // that a restart would lose. Without a ready store the identity is held in memory alone.
  if (local_store_ready(state)) {
    CryptoResult<void> saved = fail(CryptoError::local_store_not_initialized());
    {
      NamedLock lock(state.local_store_mutex);
      if (state.local_store.has_value()) saved = save_identity(*state.local_store, identity);
    }
    if (!saved.ok()) return answer_error(saved.error());  // `identity` wipes itself
  }
  put_identity(*state.store, handle, std::move(identity));
  return answer;
}

CommandAnswer crypto_generate_opk_batch(PairwiseState& state, const CommandArgs& args) {
  TESSARIN_TRY_ASSIGN(auto request, read_arg<GenerateOpkBatchRequest>(args, "request"));
  // A count of 0 is treated as 1 and larger counts are capped, so 0 gives 1, 20 gives 20 and 250
  // gives 100.
  const std::uint32_t n = request.count == 0 ? 1 : std::min(request.count, kMaxBatch);
  std::vector<OneTimePrekeyPublic> made;
  std::size_t unused = 0;
  // The new keys exist only once the identity file holds them: a peer must never be offered a
  // key that a restart loses.
  auto changed =
      change_identity(state, request.handle, [&](LocalIdentity& identity) -> CryptoResult<void> {
        // Runs on the copy that change_identity hands in. `made` and `unused` are filled here but
        // go into the answer only after the change has been saved and committed.
        TESSARIN_TRY_ASSIGN(made, generate_one_time_prekeys(identity, n));
        // Taken after generation, so the number includes the new keys: 5 held and 20 made gives
        // 25.
        unused = identity.one_time_prekeys.size();
        return CryptoResult<void>{};
      });
  if (!changed.ok()) return answer_error(changed.error());
  json::Ordered out = json::Ordered::object();
  out["oneTimePreKeys"] = prekey_list_json(made);
  out["unusedCount"] = unused;
  return out;
}

// Moves the next one-time prekey id forward and never back, so ids already passed are not handed
// out again. With the next id at 50, a request for 20 answers 50 and a request for 80 answers 80.
CommandAnswer crypto_advance_opk_watermark(PairwiseState& state, const CommandArgs& args) {
  TESSARIN_TRY_ASSIGN(auto request, read_arg<AdvanceOpkWatermarkRequest>(args, "request"));
  std::uint32_t next = 0;
  auto changed =
      change_identity(state, request.handle, [&](LocalIdentity& identity) -> CryptoResult<void> {
        if (request.next_key_id > identity.next_one_time_prekey_id)
          identity.next_one_time_prekey_id = request.next_key_id;
        // Read back after the comparison, so the caller learns the id in force even when its
        // request was too low to change it.
        next = identity.next_one_time_prekey_id;
        return CryptoResult<void>{};
      });
  if (!changed.ok()) return answer_error(changed.error());
  return json::Ordered(next);
}

CommandAnswer crypto_unused_opk_count(PairwiseState& state, const CommandArgs& args) {
  TESSARIN_TRY_ASSIGN(auto handle, read_arg<std::string>(args, "handle"));
  return with_identity(state, handle, [](const LocalIdentity& identity) -> CommandAnswer {
    return json::Ordered(identity.one_time_prekeys.size());
  });
}

// Gives at most one one-time prekey, null when the bundle has none; the upload bundle lists them
// all.
CommandAnswer crypto_export_public_bundle(PairwiseState& state, const CommandArgs& args) {
  TESSARIN_TRY_ASSIGN(auto handle, read_arg<std::string>(args, "handle"));
  return with_identity(state, handle, [](const LocalIdentity& identity) -> CommandAnswer {
    PublicBundle bundle = compute_public_bundle(identity);
    json::Ordered out = json::Ordered::object();
    out["identityPublicB64"] = base64_encode(bundle.identity_public);
    out["signedPrekeyPublicB64"] = base64_encode(bundle.signed_prekey_public);
    out["oneTimePrekeyPublicB64"] = key_json(bundle.one_time_prekey_public);
    return out;
  });
}

CommandAnswer crypto_export_upload_bundle(PairwiseState& state, const CommandArgs& args) {
  TESSARIN_TRY_ASSIGN(auto handle, read_arg<std::string>(args, "handle"));
  return with_identity(state, handle, [](const LocalIdentity& identity) -> CommandAnswer {
    // The bundle supplies the identity and signed prekey publics; the ids and the one-time prekey
    // list are read from the identity itself, all under one hold of the lock.
    PublicBundle bundle = compute_public_bundle(identity);
    json::Ordered signed_prekey = json::Ordered::object();
    signed_prekey["keyId"] = identity.signed_prekey_id;
    signed_prekey["publicKey"] = base64_encode(bundle.signed_prekey_public);
    signed_prekey["signature"] = base64_encode(signed_prekey_tag(identity));
    json::Ordered out = json::Ordered::object();
    out["identityKey"] = base64_encode(bundle.identity_public);
    out["registrationId"] = identity.registration_id;
    out["signedPreKey"] = std::move(signed_prekey);
    out["oneTimePreKeys"] = prekey_list_json(list_one_time_prekeys(identity));
    return out;
  });
}

// Order matters: the identity leaves memory first, and that result decides whether sessions and
// files are touched at all. An unknown handle therefore ends with false before anything shared is
// cleared.
CommandAnswer crypto_clear_identity(PairwiseState& state, const CommandArgs& args) {
  TESSARIN_TRY_ASSIGN(auto handle, read_arg<std::string>(args, "handle"));
  bool removed = false;
  {
    NamedLock lock(state.store->identity_mutex);
    removed = state.store->identities.erase(handle) > 0;  // the keys wipe themselves
  }
  // A handle that names no identity changes nothing: the sessions and files of the identity
  // that is held stay.
  if (!removed) return json::Ordered(false);
  clear_sessions(*state.store);
  if (local_store_ready(state)) {
    NamedLock lock(state.local_store_mutex);
    if (state.local_store.has_value()) {
      // With an error code the removal does not throw on a file system error, and a file that does
      // not exist is no error.
      std::error_code ec;
      std::filesystem::remove(state.local_store->root / store::kSignalDir / store::kIdentityFile,
                              ec);
    }
  }
  // Called after the block above has closed, because the helper takes the local store mutex
  // itself.
  wipe_store_crypto_files(state);
  return json::Ordered(true);
}

// Unlike crypto_clear_identity this takes no handle and does not stop when memory is empty, so
// sessions and the store's crypto files are cleared even if no identity was loaded.
CommandAnswer crypto_clear_all_identities(PairwiseState& state, const CommandArgs& /*args*/) {
  {
    NamedLock lock(state.store->identity_mutex);
    state.store->identities.clear();
  }
  clear_sessions(*state.store);
  wipe_store_crypto_files(state);
  return answer_null();
}

}  // namespace tessarin::crypto
