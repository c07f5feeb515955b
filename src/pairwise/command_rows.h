// This subsystem's rows of the bridge contract (common/command_row.h). `Env` is the
// dispatcher's handler environment: env.state (the managed objects), env.platform (the platform
// services) and env.app (the application handle).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/command_row.h"
#include "pairwise/answers.h"
#include "pairwise/commands.h"
#include "pairwise/requests.h"
#include "pairwise/session_establishment.h"
#include "pairwise/session_messaging.h"
#include "pairwise/session_registry.h"

namespace tessarin::crypto {

template <typename Env>
constexpr auto pairwise_command_rows() {
  using Row = CommandRow<Env>;
  return std::array{
      Row{"crypto_generate_identity", RunMode::kSync, takes<>, answers<IdentityPublic>,
          [](Env& env, const CommandArgs& args) {
            return crypto_generate_identity(env.state.crypto, args);
          }},
      Row{"crypto_generate_opk_batch", RunMode::kSync,
          takes<Arg<"request", GenerateOpkBatchRequest>>, answers<OpkBatch>,
          [](Env& env, const CommandArgs& args) {
            return crypto_generate_opk_batch(env.state.crypto, args);
          }},
      Row{"crypto_advance_opk_watermark", RunMode::kSync,
          takes<Arg<"request", AdvanceOpkWatermarkRequest>>, answers<std::uint32_t>,
          [](Env& env, const CommandArgs& args) {
            return crypto_advance_opk_watermark(env.state.crypto, args);
          }},
      Row{"crypto_unused_opk_count", RunMode::kSync, takes<Arg<"handle", std::string>>,
          answers<std::uint32_t>,
          [](Env& env, const CommandArgs& args) {
            return crypto_unused_opk_count(env.state.crypto, args);
          }},
      Row{"crypto_export_public_bundle", RunMode::kSync, takes<Arg<"handle", std::string>>,
          answers<PublicBundleDto>,
          [](Env& env, const CommandArgs& args) {
            return crypto_export_public_bundle(env.state.crypto, args);
          }},
      Row{"crypto_export_upload_bundle", RunMode::kSync, takes<Arg<"handle", std::string>>,
          answers<UploadBundle>,
          [](Env& env, const CommandArgs& args) {
            return crypto_export_upload_bundle(env.state.crypto, args);
          }},
      Row{"crypto_clear_identity", RunMode::kSync, takes<Arg<"handle", std::string>>, answers<bool>,
          [](Env& env, const CommandArgs& args) {
            return crypto_clear_identity(env.state.crypto, args);
          }},
      Row{"crypto_clear_all_identities", RunMode::kSync, takes<>, answers<void>,
          [](Env& env, const CommandArgs& args) {
            return crypto_clear_all_identities(env.state.crypto, args);
          }},
      Row{"crypto_establish_session", RunMode::kSync,
          takes<Arg<"request", EstablishSessionRequest>>, answers<EstablishedSession>,
          [](Env& env, const CommandArgs& args) {
            return crypto_establish_session(env.state.crypto, args);
          }},
      Row{"crypto_encrypt", RunMode::kSync,
          takes<Arg<"sessionHandle", std::string>, Arg<"plaintext", std::string>>,
          answers<std::string>,
          [](Env& env, const CommandArgs& args) { return crypto_encrypt(env.state.crypto, args); }},
      Row{"crypto_decrypt", RunMode::kSync,
          takes<Arg<"sessionHandle", std::string>, Arg<"ciphertextB64", std::string>>,
          answers<std::string>,
          [](Env& env, const CommandArgs& args) { return crypto_decrypt(env.state.crypto, args); }},
      Row{"crypto_seal_message", RunMode::kSync, takes<Arg<"request", SealMessageRequest>>,
          answers<SealedMessage>,
          [](Env& env, const CommandArgs& args) {
            return crypto_seal_message(env.state.crypto, args);
          }},
      Row{"crypto_open_message", RunMode::kSync, takes<Arg<"request", OpenMessageRequest>>,
          answers<OpenedMessage>,
          [](Env& env, const CommandArgs& args) {
            return crypto_open_message(env.state.crypto, args);
          }},
      Row{"crypto_peer_identity_lookup", RunMode::kSync, takes<Arg<"peerUserId", std::string>>,
          answers<PeerIdentityLookup>,
          [](Env& env, const CommandArgs& args) {
            return crypto_peer_identity_lookup(env.state.crypto, args);
          }},
      Row{"crypto_peer_identity_trust", RunMode::kSync, takes<Arg<"request", PeerTrustRequest>>,
          answers<PeerIdentityRecord>,
          [](Env& env, const CommandArgs& args) {
            return crypto_peer_identity_trust(env.state.crypto, args);
          }},
      Row{"crypto_peer_identity_accept_change", RunMode::kSync,
          takes<Arg<"peerUserId", std::string>>, answers<PeerIdentityRecord>,
          [](Env& env, const CommandArgs& args) {
            return crypto_peer_identity_accept_change(env.state.crypto, args);
          }},
      Row{"crypto_peer_identity_reject_change", RunMode::kSync,
          takes<Arg<"peerUserId", std::string>>, answers<PeerIdentityRecord>,
          [](Env& env, const CommandArgs& args) {
            return crypto_peer_identity_reject_change(env.state.crypto, args);
          }},
      Row{"crypto_list_sessions", RunMode::kSync, takes<>, answers<std::vector<SessionInfo>>,
          [](Env& env, const CommandArgs& args) {
            return crypto_list_sessions(env.state.crypto, args);
          }},
      Row{"crypto_drop_session", RunMode::kSync, takes<Arg<"sessionHandle", std::string>>,
          answers<bool>,
          [](Env& env, const CommandArgs& args) {
            return crypto_drop_session(env.state.crypto, args);
          }},
      Row{"crypto_drop_peer_sessions", RunMode::kSync, takes<Arg<"peerUserId", std::string>>,
          answers<std::uint32_t>,
          [](Env& env, const CommandArgs& args) {
            return crypto_drop_peer_sessions(env.state.crypto, args);
          }},
  };
}

}  // namespace tessarin::crypto
