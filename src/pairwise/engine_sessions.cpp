// Pairwise sessions: establishment, sealing and opening, listing and removal.
#include <limits>

#include "pairwise/opened_messages.h"
#include "pairwise/pairwise_engine.h"
#include "pairwise/session_persistence.h"
#include "store/store_hold.h"

namespace tessarin::pairwise {

using crypto::CryptoError;
using crypto::CryptoResult;
using crypto::SessionMeta;
namespace {

// Drops the session file of a removed session and the answers it kept; whatever the deletion
// reports is dropped.
void delete_file_quietly(PairwiseState& state, const std::string& persist_key) {
  (void)store::with_store(state, [&persist_key](store::LocalStore& store) -> CryptoResult<void> {
    (void)delete_session_file(store, persist_key);
    (void)delete_opened_messages(store, persist_key);
    return {};
  });
}

}  // namespace

CryptoResult<EstablishedSession> PairwiseEngine::establish(const EstablishSessionRequest& request) {
  return establish_session(state_, request);
}

CryptoResult<std::string> PairwiseEngine::encrypt(const std::string& session_handle,
                                                  const std::string& plaintext) {
  return encrypt_with_session(state_, session_handle, plaintext);
}

// The sealed text from the call that encrypt also uses is wrapped in a SealedMessage; an error
// from it is returned as it is.
CryptoResult<SealedMessage> PairwiseEngine::seal(const SealMessageRequest& request) {
  TESSARIN_TRY_ASSIGN(std::string sealed,
                      encrypt_with_session(state_, request.session_handle, request.plaintext));
  return SealedMessage{std::move(sealed)};
}

// Runs the same path as open, but names neither a peer nor a claimed identity, and then turns the
// status in the outcome into either the plaintext or an error.
CryptoResult<std::string> PairwiseEngine::decrypt(const std::string& session_handle,
                                                  const std::string& ciphertext_b64) {
  TESSARIN_TRY_ASSIGN(
      OpenedMessage outcome,
      open_with_session(state_, session_handle, ciphertext_b64, std::nullopt, std::nullopt));
  // The outcome may carry no peer id; the errors below then get an empty string.
  std::string peer = outcome.peer_user_id.value_or("");
  // Both conditions matter: an "ok" outcome without plaintext falls through to decrypt_failed at
  // the end, so the optional is not dereferenced while empty.
  if (outcome.status == "ok" && outcome.plaintext.has_value()) return *outcome.plaintext;
  if (outcome.status == "identity_changed") {
    return fail(CryptoError::identity_key_changed(peer,
                                                  outcome.stored_identity_public_b64.value_or(""),
                                                  outcome.new_identity_public_b64.value_or("")));
  }
  if (outcome.status == "blocked") return fail(CryptoError::open_blocked(peer));
  // Any status not handled above ends here, so a new status value needs its own branch to reach
  // the caller as a distinct error.
  return fail(CryptoError::decrypt_failed());
}

CryptoResult<OpenedMessage> PairwiseEngine::open(const OpenMessageRequest& request) {
  return open_with_session(state_, request.session_handle, request.ciphertext_b64,
                           request.peer_user_id, request.claimed_identity_public_b64);
}

CryptoResult<std::vector<SessionInfo>> PairwiseEngine::list_sessions() {
  // The check must come before state_.store is dereferenced on the next line.
  TESSARIN_TRY_VOID(store::require_store_ready(state_));
  return pairwise::list_sessions(*state_.store);
}

// The session leaves the registry first, and the metadata handed back by that removal supplies the
// persist_key that names its files. An unknown handle answers false, not an error.
CryptoResult<bool> PairwiseEngine::drop_session(const std::string& session_handle) {
  TESSARIN_TRY_VOID(store::require_store_ready(state_));
  std::optional<SessionMeta> removed = remove_session(*state_.store, session_handle);
  if (!removed.has_value()) return false;
  delete_file_quietly(state_, removed->persist_key);
  return true;
}

CryptoResult<std::uint32_t> PairwiseEngine::drop_peer_sessions(const std::string& peer_user_id) {
  TESSARIN_TRY_VOID(store::require_store_ready(state_));
  std::uint32_t count = 0;
  // Handles of other peers are skipped. A match goes through the same two steps as drop_session:
  // registry entry first, then the files under its persist_key.
  for (const auto& [handle, meta] : list_session_metas(*state_.store)) {
    if (meta.peer_user_id != peer_user_id) continue;
    (void)remove_session(*state_.store, handle);
    delete_file_quietly(state_, meta.persist_key);
    // The count stops at the largest 32-bit value instead of wrapping to 0.
    if (count < std::numeric_limits<std::uint32_t>::max()) ++count;
  }
  return count;
}

}  // namespace tessarin::pairwise
