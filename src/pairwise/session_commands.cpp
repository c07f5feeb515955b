// Commands on pairwise sessions: establishment, sealing and opening, listing and removal.
#include <limits>

#include "crypto/error_answer.h"
#include "pairwise/commands.h"
#include "pairwise/opened_messages.h"
#include "pairwise/requests.h"
#include "pairwise/session_establishment.h"
#include "pairwise/session_messaging.h"
#include "pairwise/session_persistence.h"
#include "pairwise/session_registry.h"

namespace tessarin::crypto {
namespace {

// Drops the session file of a removed session and the answers it kept; whatever the deletion
// reports is dropped.
void delete_file_quietly(PairwiseState& state, const std::string& persist_key) {
  // The drop commands checked readiness earlier, without holding this mutex since, so the store is
  // looked at again under the lock.
  NamedLock lock(state.local_store_mutex);
  if (!state.local_store.has_value()) return;
  (void)delete_session_file(state.local_store->root, persist_key);
  (void)delete_opened_messages(state.local_store->root, persist_key);
}

}  // namespace

// An error does not mean that nothing changed. establish_session saves the peer record before the
// key agreement and the session write, and does not take it back when one of those fails. After an
// identity change, the refused key is left pending for the accept and reject commands.
CommandAnswer crypto_establish_session(PairwiseState& state, const CommandArgs& args) {
  TESSARIN_TRY_ASSIGN(auto request, read_arg<EstablishSessionRequest>(args, "request"));
  auto established = establish_session(state, request);
  if (!established.ok()) return answer_error(established.error());
  return established_session_json(*established);
}

// Answers with the bare ciphertext string, while crypto_seal_message wraps the same result in an
// object; both go through encrypt_with_session.
CommandAnswer crypto_encrypt(PairwiseState& state, const CommandArgs& args) {
  TESSARIN_TRY_ASSIGN(auto session_handle, read_arg<std::string>(args, "sessionHandle"));
  TESSARIN_TRY_ASSIGN(auto plaintext, read_arg<std::string>(args, "plaintext"));
  auto sealed = encrypt_with_session(state, session_handle, plaintext);
  if (!sealed.ok()) return answer_error(sealed.error());
  return json::Ordered(*sealed);
}

CommandAnswer crypto_seal_message(PairwiseState& state, const CommandArgs& args) {
  TESSARIN_TRY_ASSIGN(auto request, read_arg<SealMessageRequest>(args, "request"));
  auto sealed = encrypt_with_session(state, request.session_handle, request.plaintext);
  if (!sealed.ok()) return answer_error(sealed.error());
  json::Ordered out = json::Ordered::object();
  out["ciphertextB64"] = *sealed;
  return out;
}

// Reduces the outcome of an opening to a plaintext string or an error, so a caller needs no status
// handling. Neither a peer id nor a claimed identity key is passed on.
CommandAnswer crypto_decrypt(PairwiseState& state, const CommandArgs& args) {
  TESSARIN_TRY_ASSIGN(auto session_handle, read_arg<std::string>(args, "sessionHandle"));
  TESSARIN_TRY_ASSIGN(auto ciphertext_b64, read_arg<std::string>(args, "ciphertextB64"));
  auto opened =
      open_with_session(state, session_handle, ciphertext_b64, std::nullopt, std::nullopt);
  if (!opened.ok()) return answer_error(opened.error());
  const OpenOutcome& outcome = *opened;
  // Empty when the outcome names no peer; the errors below then carry an empty id.
  std::string peer = outcome.peer_user_id.value_or("");
  // Both conditions are needed: an "ok" without a plaintext falls through to the decrypt error and
  // is not answered as an empty message.
  if (outcome.status == "ok" && outcome.plaintext.has_value())
    return json::Ordered(*outcome.plaintext);
  if (outcome.status == "identity_changed") {
    return answer_error(
        CryptoError::identity_key_changed(peer, outcome.stored_identity_public_b64.value_or(""),
                                          outcome.new_identity_public_b64.value_or("")));
  }
  if (outcome.status == "blocked") return answer_error(CryptoError::open_blocked(peer));
  // Catches every status without a branch above, so one added later is reported as a failed
  // decrypt until it gets its own.
  return answer_error(CryptoError::decrypt_failed());
}

// Unlike crypto_decrypt, a changed identity or a blocked peer is not turned into an error here.
// The outcome is answered whole and the caller must read its status; only a failure of
// open_with_session itself gives an error.
CommandAnswer crypto_open_message(PairwiseState& state, const CommandArgs& args) {
  TESSARIN_TRY_ASSIGN(auto request, read_arg<OpenMessageRequest>(args, "request"));
  auto opened = open_with_session(state, request.session_handle, request.ciphertext_b64,
                                  request.peer_user_id, request.claimed_identity_public_b64);
  if (!opened.ok()) return answer_error(opened.error());
  return open_outcome_json(*opened);
}

CommandAnswer crypto_list_sessions(PairwiseState& state, const CommandArgs& /*args*/) {
  // An error keeps a store that is not ready apart from one that holds no sessions.
  if (!local_store_ready(state)) return answer_error(CryptoError::local_store_not_initialized());
  return serialize_session_list(list_sessions(*state.store));
}

CommandAnswer crypto_drop_session(PairwiseState& state, const CommandArgs& args) {
  TESSARIN_TRY_ASSIGN(auto session_handle, read_arg<std::string>(args, "sessionHandle"));
  if (!local_store_ready(state)) return answer_error(CryptoError::local_store_not_initialized());
  // The session leaves memory first, and the metadata this returns supplies the persist key needed
  // to find its files.
  std::optional<SessionMeta> removed = remove_session(*state.store, session_handle);
  // An unknown handle is answered with false, not an error, and no file is touched.
  if (!removed.has_value()) return json::Ordered(false);
  delete_file_quietly(state, removed->persist_key);
  return json::Ordered(true);
}

CommandAnswer crypto_drop_peer_sessions(PairwiseState& state, const CommandArgs& args) {
  TESSARIN_TRY_ASSIGN(auto peer_user_id, read_arg<std::string>(args, "peerUserId"));
  if (!local_store_ready(state)) return answer_error(CryptoError::local_store_not_initialized());
  std::uint32_t count = 0;
  for (const auto& [handle, meta] : list_session_metas(*state.store)) {
    // Only the user id is compared, so the sessions with all of the peer's devices go: one for a
    // phone and one for a laptop give a count of 2. No match gives 0, which is not an error.
    if (meta.peer_user_id != peer_user_id) continue;
    (void)remove_session(*state.store, handle);
    delete_file_quietly(state, meta.persist_key);
    // Stops at the largest 32-bit value instead of wrapping round to 0.
    if (count < std::numeric_limits<std::uint32_t>::max()) ++count;
  }
  return json::Ordered(count);
}

}  // namespace tessarin::crypto
