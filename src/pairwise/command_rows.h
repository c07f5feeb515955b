// This subsystem's rows of the bridge contract (common/command_row.h). `Env` is the
// dispatcher's handler environment: env.state (the managed objects), env.platform (the platform
// services) and env.app (the application handle).
#pragma once

#include <array>
#include <string>

#include "common/command_binding.h"
#include "common/command_row.h"
#include "pairwise/answers.h"
#include "pairwise/pairwise_engine.h"
#include "pairwise/requests.h"

namespace tessarin::pairwise {

// Makes a fresh engine over env.state.crypto. The rows below receive this function's address
// rather than an engine, so whatever has to survive between commands must live in the managed
// state and not in the engine object.
template <typename Env>
PairwiseEngine pairwise_engine(Env& env) {
  return PairwiseEngine(env.state.crypto);
}

// Builds the table as a constant expression. Each row names the environment, the engine factory,
// the engine method and then one Arg per method parameter, in parameter order. The Arg text is the
// key the front end sends, and the string passed to bound is the command's name. Both also appear
// in commands.cpp, as read_arg keys and as function names, so a rename has to be made in both
// places. Being a template over Env, the table needs no dispatcher header.
template <typename Env>
constexpr auto command_rows() {
  using Handle = Arg<"handle", std::string>;
  using PeerUser = Arg<"peerUserId", std::string>;
  using SessionHandle = Arg<"sessionHandle", std::string>;
  // A constexpr pointer, because it is passed to bound as a template argument.
  constexpr auto kEngine = &pairwise_engine<Env>;
  // The element type and the length are deduced from the rows, so adding a row needs no count, but
  // every bound call must yield the same type. Argument order deserves care where two parameters
  // share a type: encrypt takes the session handle and then the plaintext, both std::string, so
  // the types would not reveal a swap. Rows without an Arg belong to methods that take no
  // parameters. Every row here runs in RunMode::kSync.
  return std::array{
      bound<Env, kEngine, &PairwiseEngine::generate_identity>("crypto_generate_identity",
                                                              RunMode::kSync),
      bound<Env, kEngine, &PairwiseEngine::generate_opk_batch,
            Arg<"request", GenerateOpkBatchRequest>>("crypto_generate_opk_batch", RunMode::kSync),
      bound<Env, kEngine, &PairwiseEngine::advance_opk_watermark,
            Arg<"request", AdvanceOpkWatermarkRequest>>("crypto_advance_opk_watermark",
                                                        RunMode::kSync),
      bound<Env, kEngine, &PairwiseEngine::unused_opk_count, Handle>("crypto_unused_opk_count",
                                                                     RunMode::kSync),
      bound<Env, kEngine, &PairwiseEngine::export_public_bundle, Handle>(
          "crypto_export_public_bundle", RunMode::kSync),
      bound<Env, kEngine, &PairwiseEngine::export_upload_bundle, Handle>(
          "crypto_export_upload_bundle", RunMode::kSync),
      bound<Env, kEngine, &PairwiseEngine::clear_identity, Handle>("crypto_clear_identity",
                                                                   RunMode::kSync),
      bound<Env, kEngine, &PairwiseEngine::clear_all_identities>("crypto_clear_all_identities",
                                                                 RunMode::kSync),
      bound<Env, kEngine, &PairwiseEngine::establish, Arg<"request", EstablishSessionRequest>>(
          "crypto_establish_session", RunMode::kSync),
      bound<Env, kEngine, &PairwiseEngine::encrypt, SessionHandle, Arg<"plaintext", std::string>>(
          "crypto_encrypt", RunMode::kSync),
      bound<Env, kEngine, &PairwiseEngine::decrypt, SessionHandle,
            Arg<"ciphertextB64", std::string>>("crypto_decrypt", RunMode::kSync),
      bound<Env, kEngine, &PairwiseEngine::seal, Arg<"request", SealMessageRequest>>(
          "crypto_seal_message", RunMode::kSync),
      bound<Env, kEngine, &PairwiseEngine::open, Arg<"request", OpenMessageRequest>>(
          "crypto_open_message", RunMode::kSync),
      bound<Env, kEngine, &PairwiseEngine::lookup_peer, PeerUser>("crypto_peer_identity_lookup",
                                                                  RunMode::kSync),
      bound<Env, kEngine, &PairwiseEngine::trust_peer, Arg<"request", PeerTrustRequest>>(
          "crypto_peer_identity_trust", RunMode::kSync),
      bound<Env, kEngine, &PairwiseEngine::accept_peer_change, PeerUser>(
          "crypto_peer_identity_accept_change", RunMode::kSync),
      bound<Env, kEngine, &PairwiseEngine::reject_peer_change, PeerUser>(
          "crypto_peer_identity_reject_change", RunMode::kSync),
      bound<Env, kEngine, &PairwiseEngine::list_sessions>("crypto_list_sessions", RunMode::kSync),
      bound<Env, kEngine, &PairwiseEngine::drop_session, SessionHandle>("crypto_drop_session",
                                                                        RunMode::kSync),
      bound<Env, kEngine, &PairwiseEngine::drop_peer_sessions, PeerUser>(
          "crypto_drop_peer_sessions", RunMode::kSync),
  };
}

}  // namespace tessarin::pairwise
