// The four peer-identity commands. Each holds the "local store mutex" for its whole run,
// including the write of peers.enc.
#include "crypto/error_answer.h"
#include "pairwise/commands.h"
#include "pairwise/peer_identity.h"
#include "pairwise/requests.h"

namespace tessarin::crypto {
namespace {

// Shared by the accept and reject commands; a lookup answers "unknown" for a missing record
// instead of failing.
CryptoError no_peer_record(const std::string& peer_user_id) {
  return CryptoError::local_store("no peer record for " + peer_user_id);
}

}  // namespace

// The record is copied out under the mutex and turned into JSON after the lock is released, so the
// answer does not depend on the map staying unchanged. An unknown peer is a normal answer with a
// null record.
CommandAnswer crypto_peer_identity_lookup(crypto::PairwiseState& state, const CommandArgs& args) {
  TESSARIN_TRY_ASSIGN(auto peer_user_id, read_arg<std::string>(args, "peerUserId"));
  std::optional<PeerIdentityRecord> record;
  {
    NamedLock lock(state.local_store_mutex);
    if (!state.local_store) return answer_error(CryptoError::local_store_not_initialized());
    auto it = state.local_store->peers.find(peer_user_id);
    if (it != state.local_store->peers.end()) record = it->second;
  }
  json::Ordered out = json::Ordered::object();
  if (!record) {
    out["status"] = "unknown";
    out["record"] = nullptr;
  } else {
    // The status comes from the pending key alone: a record with one reads "changed" even though
    // its trusted key is still in force.
    out["status"] = record->pending_identity_public_b64 ? "changed" : "trusted";
    out["record"] = peer_identity_record_json(*record);
  }
  return out;
}

// Stores the given key as trusted whatever was there before, dropping a pending change. The
// current time goes in as the acknowledgement, which a first use leaves empty.
CommandAnswer crypto_peer_identity_trust(crypto::PairwiseState& state, const CommandArgs& args) {
  TESSARIN_TRY_ASSIGN(auto request, read_arg<PeerTrustRequest>(args, "request"));
  NamedLock lock(state.local_store_mutex);
  if (!state.local_store) return answer_error(CryptoError::local_store_not_initialized());
  auto stored =
      store_peer_identity(*state.local_store, request.peer_user_id, request.identity_public_b64,
                          request.device_id, current_time_millis());
  if (!stored.ok()) return answer_error(stored.error());
  return peer_identity_record_json(*stored);
}

// Promotes the pending key to the trusted one. The request names only the peer, so the key
// accepted is whichever is pending once the lock is held.
CommandAnswer crypto_peer_identity_accept_change(crypto::PairwiseState& state,
                                                 const CommandArgs& args) {
  TESSARIN_TRY_ASSIGN(auto peer_user_id, read_arg<std::string>(args, "peerUserId"));
  const std::int64_t now = current_time_millis();
  NamedLock lock(state.local_store_mutex);
  if (!state.local_store) return answer_error(CryptoError::local_store_not_initialized());
  auto& peers = state.local_store->peers;
  auto it = peers.find(peer_user_id);
  if (it == peers.end()) return answer_error(no_peer_record(peer_user_id));
  // Without this check there would be no key to promote, and the dereference below would be
  // undefined.
  if (!it->second.pending_identity_public_b64) {
    return answer_error(CryptoError::local_store("no pending identity change"));
  }
  std::string pending = *it->second.pending_identity_public_b64;
  // A copy, because it is moved into the call. Moving it out of the record itself would spoil the
  // map copy that store_peer_identity takes for undoing a failed save.
  std::optional<std::string> device_id = it->second.device_id;
  auto stored =
      store_peer_identity(*state.local_store, peer_user_id, pending, std::move(device_id), now);
  if (!stored.ok()) return answer_error(stored.error());
  return peer_identity_record_json(*stored);
}

// The trusted key, device id and acknowledgement time stay as they were; only the pending key
// goes. If the same key is presented again, observe_peer_identity makes it pending once more.
CommandAnswer crypto_peer_identity_reject_change(crypto::PairwiseState& state,
                                                 const CommandArgs& args) {
  TESSARIN_TRY_ASSIGN(auto peer_user_id, read_arg<std::string>(args, "peerUserId"));
  NamedLock lock(state.local_store_mutex);
  if (!state.local_store) return answer_error(CryptoError::local_store_not_initialized());
  auto& peers = state.local_store->peers;
  auto it = peers.find(peer_user_id);
  if (it == peers.end()) return answer_error(no_peer_record(peer_user_id));
  // Rewritten and saved even when no change was pending.
  PeerMap before = peers;
  it->second.pending_identity_public_b64.reset();
  // Copied for the answer before the save, since a failed save replaces the map and invalidates
  // `it`.
  PeerIdentityRecord record = it->second;
  if (auto saved = save_peer_identities_or_restore(*state.local_store, std::move(before));
      !saved.ok())
    return answer_error(saved.error());
  return peer_identity_record_json(record);
}

}  // namespace tessarin::crypto
