/*
 * Adapts JSON-style command arguments to calls on the pairwise engine. Each handler reads its
 * named arguments, builds a temporary PairwiseEngine over the state it was given, calls one method
 * and turns the result into an answer with to_answer. An argument that cannot be read ends the
 * handler before the engine is touched, so such a call changes nothing. No handler keeps data of
 * its own; everything lasting is in the PairwiseState.
 */
#include "pairwise/commands.h"

#include "common/command_binding.h"
#include "pairwise/pairwise_engine.h"
#include "pairwise/requests.h"

namespace tessarin::crypto {

// Takes no input, and repeating it is harmless: the engine answers the identity already held
// before it considers making one.
CommandAnswer crypto_generate_identity(PairwiseState& state, const CommandArgs& /*args*/) {
  return to_answer(PairwiseEngine(state).generate_identity());
}

// The requested count is not checked here; the engine brings it into its own range.
CommandAnswer crypto_generate_opk_batch(PairwiseState& state, const CommandArgs& args) {
  TESSARIN_TRY_ASSIGN(auto request, read_arg<GenerateOpkBatchRequest>(args, "request"));
  return to_answer(PairwiseEngine(state).generate_opk_batch(request));
}

CommandAnswer crypto_advance_opk_watermark(PairwiseState& state, const CommandArgs& args) {
  TESSARIN_TRY_ASSIGN(auto request, read_arg<AdvanceOpkWatermarkRequest>(args, "request"));
  // Answers the id in force afterwards, which is higher than the requested one when the identity
  // was already further on.
  return to_answer(PairwiseEngine(state).advance_opk_watermark(request));
}

CommandAnswer crypto_unused_opk_count(PairwiseState& state, const CommandArgs& args) {
  TESSARIN_TRY_ASSIGN(auto handle, read_arg<std::string>(args, "handle"));
  return to_answer(PairwiseEngine(state).unused_opk_count(handle));
}

// The handle is a bare string argument here, not a field of a "request" record as in the batch and
// watermark commands.
CommandAnswer crypto_export_public_bundle(PairwiseState& state, const CommandArgs& args) {
  TESSARIN_TRY_ASSIGN(auto handle, read_arg<std::string>(args, "handle"));
  return to_answer(PairwiseEngine(state).export_public_bundle(handle));
}

// Unlike the public bundle, this answer carries the ids, the signed prekey's signature and the
// list of one-time prekeys.
CommandAnswer crypto_export_upload_bundle(PairwiseState& state, const CommandArgs& args) {
  TESSARIN_TRY_ASSIGN(auto handle, read_arg<std::string>(args, "handle"));
  return to_answer(PairwiseEngine(state).export_upload_bundle(handle));
}

CommandAnswer crypto_clear_identity(PairwiseState& state, const CommandArgs& args) {
  TESSARIN_TRY_ASSIGN(auto handle, read_arg<std::string>(args, "handle"));
  // An unknown handle is answered with false, not with an error.
  return to_answer(PairwiseEngine(state).clear_identity(handle));
}

CommandAnswer crypto_clear_all_identities(PairwiseState& state, const CommandArgs& /*args*/) {
  return to_answer(PairwiseEngine(state).clear_all_identities());
}

// A peer without a record is a normal answer with status "unknown"; a failure means the store
// could not be used.
CommandAnswer crypto_peer_identity_lookup(PairwiseState& state, const CommandArgs& args) {
  TESSARIN_TRY_ASSIGN(auto peer_user_id, read_arg<std::string>(args, "peerUserId"));
  return to_answer(PairwiseEngine(state).lookup_peer(peer_user_id));
}

CommandAnswer crypto_peer_identity_trust(PairwiseState& state, const CommandArgs& args) {
  TESSARIN_TRY_ASSIGN(auto request, read_arg<PeerTrustRequest>(args, "request"));
  return to_answer(PairwiseEngine(state).trust_peer(request));
}

// Only the peer is named. The key being accepted is the pending one in the record, so the caller
// cannot supply a different key through this command.
CommandAnswer crypto_peer_identity_accept_change(PairwiseState& state, const CommandArgs& args) {
  TESSARIN_TRY_ASSIGN(auto peer_user_id, read_arg<std::string>(args, "peerUserId"));
  return to_answer(PairwiseEngine(state).accept_peer_change(peer_user_id));
}

CommandAnswer crypto_peer_identity_reject_change(PairwiseState& state, const CommandArgs& args) {
  TESSARIN_TRY_ASSIGN(auto peer_user_id, read_arg<std::string>(args, "peerUserId"));
  // Answers the record as it stands after the pending key is dropped.
  return to_answer(PairwiseEngine(state).reject_peer_change(peer_user_id));
}

CommandAnswer crypto_establish_session(PairwiseState& state, const CommandArgs& args) {
  TESSARIN_TRY_ASSIGN(auto request, read_arg<EstablishSessionRequest>(args, "request"));
  return to_answer(PairwiseEngine(state).establish(request));
}

CommandAnswer crypto_encrypt(PairwiseState& state, const CommandArgs& args) {
  TESSARIN_TRY_ASSIGN(auto session_handle, read_arg<std::string>(args, "sessionHandle"));
  // Both arguments must be read before the engine is called, so a missing plaintext leaves the
  // session unused.
  TESSARIN_TRY_ASSIGN(auto plaintext, read_arg<std::string>(args, "plaintext"));
  return to_answer(PairwiseEngine(state).encrypt(session_handle, plaintext));
}

CommandAnswer crypto_seal_message(PairwiseState& state, const CommandArgs& args) {
  TESSARIN_TRY_ASSIGN(auto request, read_arg<SealMessageRequest>(args, "request"));
  return to_answer(PairwiseEngine(state).seal(request));
}

CommandAnswer crypto_decrypt(PairwiseState& state, const CommandArgs& args) {
  TESSARIN_TRY_ASSIGN(auto session_handle, read_arg<std::string>(args, "sessionHandle"));
  TESSARIN_TRY_ASSIGN(auto ciphertext_b64, read_arg<std::string>(args, "ciphertextB64"));
  // The ciphertext is handed on as base64 text; this layer does no decoding.
  return to_answer(PairwiseEngine(state).decrypt(session_handle, ciphertext_b64));
}

CommandAnswer crypto_open_message(PairwiseState& state, const CommandArgs& args) {
  TESSARIN_TRY_ASSIGN(auto request, read_arg<OpenMessageRequest>(args, "request"));
  return to_answer(PairwiseEngine(state).open(request));
}

CommandAnswer crypto_list_sessions(PairwiseState& state, const CommandArgs& /*args*/) {
  return to_answer(PairwiseEngine(state).list_sessions());
}

CommandAnswer crypto_drop_session(PairwiseState& state, const CommandArgs& args) {
  TESSARIN_TRY_ASSIGN(auto session_handle, read_arg<std::string>(args, "sessionHandle"));
  return to_answer(PairwiseEngine(state).drop_session(session_handle));
}

// Works by peer id, where crypto_drop_session works by the handle of one session.
CommandAnswer crypto_drop_peer_sessions(PairwiseState& state, const CommandArgs& args) {
  TESSARIN_TRY_ASSIGN(auto peer_user_id, read_arg<std::string>(args, "peerUserId"));
  return to_answer(PairwiseEngine(state).drop_peer_sessions(peer_user_id));
}

}  // namespace tessarin::crypto
