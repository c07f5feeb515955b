/*
 * Answers the front end's crypto commands. A handler first reads the arguments its command takes,
 * by their JSON names, and a failed read returns at once with that error. When the reads succeed,
 * the handler ends in not_implemented(), which answers an error text naming the command. The
 * CryptoState parameter is left unnamed and untouched, so no handler here takes a lock or changes
 * stored keys and sessions.
 */
#include "crypto/commands.h"

#include "crypto/requests.h"

namespace tessarin::crypto {
namespace {

// The name comes from the call itself, so one helper serves every handler: a call whose command is
// "crypto_ping" answers "not implemented: crypto_ping".
CommandAnswer not_implemented(const CommandArgs& args) {
  return fail("not implemented: " + args.command);
}

}  // namespace

CommandAnswer crypto_generate_identity(crypto::CryptoState& /*state*/, const CommandArgs& args) {
  return not_implemented(args);
}

CommandAnswer crypto_generate_opk_batch(crypto::CryptoState& /*state*/, const CommandArgs& args) {
  // A request that cannot be read as this type leaves the function here with the read error. The
  // value is not used afterwards, hence maybe_unused, which keeps the compiler from warning about
  // it.
  TRY_ASSIGN([[maybe_unused]] auto request, read_arg<GenerateOpkBatchRequest>(args, "request"));
  return not_implemented(args);
}

CommandAnswer crypto_advance_opk_watermark(crypto::CryptoState& /*state*/,
                                           const CommandArgs& args) {
  TRY_ASSIGN([[maybe_unused]] auto request, read_arg<AdvanceOpkWatermarkRequest>(args, "request"));
  return not_implemented(args);
}

CommandAnswer crypto_unused_opk_count(crypto::CryptoState& /*state*/, const CommandArgs& args) {
  // The handle is read as plain text and not looked up, so an unknown handle gets the same answer
  // as a known one.
  TRY_ASSIGN([[maybe_unused]] auto handle, read_arg<std::string>(args, "handle"));
  return not_implemented(args);
}

CommandAnswer crypto_export_public_bundle(crypto::CryptoState& /*state*/, const CommandArgs& args) {
  TRY_ASSIGN([[maybe_unused]] auto handle, read_arg<std::string>(args, "handle"));
  return not_implemented(args);
}

CommandAnswer crypto_export_upload_bundle(crypto::CryptoState& /*state*/, const CommandArgs& args) {
  TRY_ASSIGN([[maybe_unused]] auto handle, read_arg<std::string>(args, "handle"));
  return not_implemented(args);
}

CommandAnswer crypto_clear_identity(crypto::CryptoState& /*state*/, const CommandArgs& args) {
  TRY_ASSIGN([[maybe_unused]] auto handle, read_arg<std::string>(args, "handle"));
  return not_implemented(args);
}

// Reads no argument, so nothing the caller passes can change the outcome.
CommandAnswer crypto_clear_all_identities(crypto::CryptoState& /*state*/, const CommandArgs& args) {
  return not_implemented(args);
}

CommandAnswer crypto_establish_session(crypto::CryptoState& /*state*/, const CommandArgs& args) {
  TRY_ASSIGN([[maybe_unused]] auto request, read_arg<EstablishSessionRequest>(args, "request"));
  return not_implemented(args);
}

CommandAnswer crypto_encrypt(crypto::CryptoState& /*state*/, const CommandArgs& args) {
  // Arguments are read in order: if both are unreadable, the error answered is the one for
  // "sessionHandle".
  TRY_ASSIGN([[maybe_unused]] auto session_handle, read_arg<std::string>(args, "sessionHandle"));
  TRY_ASSIGN([[maybe_unused]] auto plaintext, read_arg<std::string>(args, "plaintext"));
  return not_implemented(args);
}

CommandAnswer crypto_decrypt(crypto::CryptoState& /*state*/, const CommandArgs& args) {
  TRY_ASSIGN([[maybe_unused]] auto session_handle, read_arg<std::string>(args, "sessionHandle"));
  // Read as a string only; whether the text is valid Base64 is not examined at this point.
  TRY_ASSIGN([[maybe_unused]] auto ciphertext_b64, read_arg<std::string>(args, "ciphertextB64"));
  return not_implemented(args);
}

CommandAnswer crypto_seal_message(crypto::CryptoState& /*state*/, const CommandArgs& args) {
  TRY_ASSIGN([[maybe_unused]] auto request, read_arg<SealMessageRequest>(args, "request"));
  return not_implemented(args);
}

CommandAnswer crypto_open_message(crypto::CryptoState& /*state*/, const CommandArgs& args) {
  TRY_ASSIGN([[maybe_unused]] auto request, read_arg<OpenMessageRequest>(args, "request"));
  return not_implemented(args);
}

CommandAnswer crypto_list_sessions(crypto::CryptoState& /*state*/, const CommandArgs& args) {
  return not_implemented(args);
}

CommandAnswer crypto_drop_session(crypto::CryptoState& /*state*/, const CommandArgs& args) {
  TRY_ASSIGN([[maybe_unused]] auto session_handle, read_arg<std::string>(args, "sessionHandle"));
  return not_implemented(args);
}

CommandAnswer crypto_drop_peer_sessions(crypto::CryptoState& /*state*/, const CommandArgs& args) {
  // The JSON name is camelCase although the variable is not; the front end has to send exactly
  // "peerUserId".
  TRY_ASSIGN([[maybe_unused]] auto peer_user_id, read_arg<std::string>(args, "peerUserId"));
  return not_implemented(args);
}

CommandAnswer crypto_ping(crypto::CryptoState& /*state*/, const CommandArgs& args) {
  TRY_ASSIGN([[maybe_unused]] auto request, read_arg<CryptoPingRequest>(args, "request"));
  return not_implemented(args);
}

// Takes no CryptoState, unlike the handlers above, so it can be called without one.
CommandAnswer crypto_spike_roundtrip(const CommandArgs& args) {
  TRY_ASSIGN([[maybe_unused]] auto plaintext, read_arg<std::string>(args, "plaintext"));
  return not_implemented(args);
}

CommandAnswer crypto_offline_roundtrip_demo(const CommandArgs& args) {
  TRY_ASSIGN([[maybe_unused]] auto plaintext, read_arg<std::string>(args, "plaintext"));
  return not_implemented(args);
}

}  // namespace tessarin::crypto
