// This subsystem's rows of the bridge contract (common/command_row.h). `Env` is the
// dispatcher's handler environment: env.state (the managed objects), env.platform (the platform
// services) and env.app (the application handle).
#pragma once

#include <array>

#include "common/command_row.h"
#include "pairwise/answers.h"
#include "pairwise/commands.h"
#include "pairwise/session_establishment.h"
#include "pairwise/session_messaging.h"

namespace tessarin::crypto {

template <typename Env>
constexpr auto pairwise_command_rows() {
  using Row = CommandRow<Env>;
  return std::array{
      Row{"crypto_generate_identity", RunMode::kSync, "", IdentityPublic::kTypeName,
          [](Env& env, const CommandArgs& args) {
            return crypto_generate_identity(env.state.crypto, args);
          }},
      Row{"crypto_generate_opk_batch", RunMode::kSync, "request: GenerateOpkBatchRequest",
          OpkBatch::kTypeName,
          [](Env& env, const CommandArgs& args) {
            return crypto_generate_opk_batch(env.state.crypto, args);
          }},
      Row{"crypto_advance_opk_watermark", RunMode::kSync, "request: AdvanceOpkWatermarkRequest",
          "u32",
          [](Env& env, const CommandArgs& args) {
            return crypto_advance_opk_watermark(env.state.crypto, args);
          }},
      Row{"crypto_unused_opk_count", RunMode::kSync, "handle: string", "u32",
          [](Env& env, const CommandArgs& args) {
            return crypto_unused_opk_count(env.state.crypto, args);
          }},
      Row{"crypto_export_public_bundle", RunMode::kSync, "handle: string",
          PublicBundleDto::kTypeName,
          [](Env& env, const CommandArgs& args) {
            return crypto_export_public_bundle(env.state.crypto, args);
          }},
      Row{"crypto_export_upload_bundle", RunMode::kSync, "handle: string", UploadBundle::kTypeName,
          [](Env& env, const CommandArgs& args) {
            return crypto_export_upload_bundle(env.state.crypto, args);
          }},
      Row{"crypto_clear_identity", RunMode::kSync, "handle: string", "boolean",
          [](Env& env, const CommandArgs& args) {
            return crypto_clear_identity(env.state.crypto, args);
          }},
      Row{"crypto_clear_all_identities", RunMode::kSync, "", "null",
          [](Env& env, const CommandArgs& args) {
            return crypto_clear_all_identities(env.state.crypto, args);
          }},
      Row{"crypto_establish_session", RunMode::kSync, "request: EstablishSessionRequest",
          EstablishedSession::kTypeName,
          [](Env& env, const CommandArgs& args) {
            return crypto_establish_session(env.state.crypto, args);
          }},
      Row{"crypto_encrypt", RunMode::kSync, "sessionHandle: string, plaintext: string", "string",
          [](Env& env, const CommandArgs& args) { return crypto_encrypt(env.state.crypto, args); }},
      Row{"crypto_decrypt", RunMode::kSync, "sessionHandle: string, ciphertextB64: string",
          "string",
          [](Env& env, const CommandArgs& args) { return crypto_decrypt(env.state.crypto, args); }},
      Row{"crypto_seal_message", RunMode::kSync, "request: SealMessageRequest",
          SealedMessage::kTypeName,
          [](Env& env, const CommandArgs& args) {
            return crypto_seal_message(env.state.crypto, args);
          }},
      Row{"crypto_open_message", RunMode::kSync, "request: OpenMessageRequest",
          OpenOutcome::kTypeName,
          [](Env& env, const CommandArgs& args) {
            return crypto_open_message(env.state.crypto, args);
          }},
      Row{"crypto_peer_identity_lookup", RunMode::kSync, "peerUserId: string",
          PeerIdentityLookup::kTypeName,
          [](Env& env, const CommandArgs& args) {
            return crypto_peer_identity_lookup(env.state.crypto, args);
          }},
      Row{"crypto_peer_identity_trust", RunMode::kSync, "request: PeerTrustRequest",
          PeerIdentityRecord::kTypeName,
          [](Env& env, const CommandArgs& args) {
            return crypto_peer_identity_trust(env.state.crypto, args);
          }},
      Row{"crypto_peer_identity_accept_change", RunMode::kSync, "peerUserId: string",
          PeerIdentityRecord::kTypeName,
          [](Env& env, const CommandArgs& args) {
            return crypto_peer_identity_accept_change(env.state.crypto, args);
          }},
      Row{"crypto_peer_identity_reject_change", RunMode::kSync, "peerUserId: string",
          PeerIdentityRecord::kTypeName,
          [](Env& env, const CommandArgs& args) {
            return crypto_peer_identity_reject_change(env.state.crypto, args);
          }},
      Row{"crypto_list_sessions", RunMode::kSync, "", "SessionInfo[]",
          [](Env& env, const CommandArgs& args) {
            return crypto_list_sessions(env.state.crypto, args);
          }},
      Row{"crypto_drop_session", RunMode::kSync, "sessionHandle: string", "boolean",
          [](Env& env, const CommandArgs& args) {
            return crypto_drop_session(env.state.crypto, args);
          }},
      Row{"crypto_drop_peer_sessions", RunMode::kSync, "peerUserId: string", "u32",
          [](Env& env, const CommandArgs& args) {
            return crypto_drop_peer_sessions(env.state.crypto, args);
          }},
  };
}

}  // namespace tessarin::crypto
