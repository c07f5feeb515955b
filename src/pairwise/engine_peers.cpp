// The peer-identity records: lookup, trust, and accepting or rejecting a changed key. Each call
// holds the "local store mutex" for its whole run, including the write of peers.enc.
#include "pairwise/pairwise_engine.h"
#include "pairwise/peer_identity.h"
#include "store/store_hold.h"

namespace tessarin::pairwise {

using crypto::CryptoError;
using crypto::CryptoResult;
using crypto::PeerIdentityRecord;
using crypto::PeerMap;
namespace {

using store::LocalStore;

// Shared by accept and reject, so both report a missing peer with the same text.
CryptoError no_peer_record(const std::string& peer_user_id) {
  return CryptoError::local_store("no peer record for " + peer_user_id);
}

}  // namespace

CryptoResult<PeerIdentityLookup> PairwiseEngine::lookup_peer(const std::string& peer_user_id) {
  TESSARIN_TRY_ASSIGN(
      std::optional<PeerIdentityRecord> record,
      store::with_store(state_,
                        [&](LocalStore& store) -> CryptoResult<std::optional<PeerIdentityRecord>> {
                          auto it = store.peers.find(peer_user_id);
                          // Not finding the peer is a success with an empty value, which keeps
                          // "unknown" apart from a store that cannot be used.
                          if (it == store.peers.end()) return std::optional<PeerIdentityRecord>{};
                          // A copy, because the map entry may change once the store is released.
                          return std::optional<PeerIdentityRecord>(it->second);
                        }));
  if (!record.has_value()) return PeerIdentityLookup{"unknown", std::nullopt};
  // Decided before the record is moved into the answer on the next line.
  std::string status = record->pending_identity_public_b64.has_value() ? "changed" : "trusted";
  return PeerIdentityLookup{std::move(status), std::move(record)};
}

CryptoResult<PeerIdentityRecord> PairwiseEngine::trust_peer(const PeerTrustRequest& request) {
  return store::with_store(state_, [&](LocalStore& store) {
    // The same function serves accept_peer_change, so trusting a key and accepting a pending one
    // go through the same path.
    return store_peer_identity(store, request.peer_user_id, request.identity_public_b64,
                               request.device_id, current_time_millis());
  });
}

CryptoResult<PeerIdentityRecord> PairwiseEngine::accept_peer_change(
    const std::string& peer_user_id) {
  const std::int64_t now = current_time_millis();
  return store::with_store(state_, [&](LocalStore& store) -> CryptoResult<PeerIdentityRecord> {
    auto it = store.peers.find(peer_user_id);
    if (it == store.peers.end()) return fail(no_peer_record(peer_user_id));
    if (!it->second.pending_identity_public_b64)
      return fail(CryptoError::local_store("no pending identity change"));
    // Key and device id are copied out of the entry because the call below gets the whole store
    // and may rewrite that entry while it still needs them.
    std::string pending = *it->second.pending_identity_public_b64;
    std::optional<std::string> device_id = it->second.device_id;
    return store_peer_identity(store, peer_user_id, pending, std::move(device_id), now);
  });
}

CryptoResult<PeerIdentityRecord> PairwiseEngine::reject_peer_change(
    const std::string& peer_user_id) {
  return store::with_store(state_, [&](LocalStore& store) -> CryptoResult<PeerIdentityRecord> {
    auto it = store.peers.find(peer_user_id);
    if (it == store.peers.end()) return fail(no_peer_record(peer_user_id));
    // Rewritten and saved even when no change was pending.
    PeerMap before = store.peers;
    // The whole map was copied just before this, so a failed save can bring the pending key back.
    it->second.pending_identity_public_b64.reset();
    // Copied after the reset, so the answer shows no pending key.
    PeerIdentityRecord record = it->second;
    // On failure the call ends here with the earlier map handed over for restoring, and the caller
    // gets the error instead of a record that was not saved.
    TESSARIN_TRY_VOID(save_peer_identities_or_restore(store, std::move(before)));
    return record;
  });
}

}  // namespace tessarin::pairwise
