// The table of every front-end command: its name, how it runs and its handler.
#include "app/command_table.h"

#include <iterator>

#include "calls/commands.h"
#include "desktop_integration/commands.h"
#include "diagnostics/commands.h"
#include "engine/commands.h"
#include "group/commands.h"
#include "http/commands.h"
#include "lifecycle/commands.h"
#include "pairwise/commands.h"
#include "store/commands.h"

namespace tessarin::app {
namespace {

constexpr RunMode kSync = RunMode::kSync;
constexpr RunMode kAsync = RunMode::kAsync;
constexpr RunMode kAsyncRemote = RunMode::kAsyncRemote;

const CommandSpec kCommands[] = {
    {"lifecycle_debug_marker", kSync,
     []([[maybe_unused]] CommandEnv& env, const CommandArgs& args) {
       return lifecycle::lifecycle_debug_marker(args);
     }},
    {"lifecycle_graceful_shutdown", kSync,
     []([[maybe_unused]] CommandEnv& env, const CommandArgs& args) {
       return lifecycle::lifecycle_graceful_shutdown(env.state.lifecycle, env.state.crypto, env.app,
                                                     args);
     }},
    {"lifecycle_take_boot_status", kSync,
     []([[maybe_unused]] CommandEnv& env, const CommandArgs& args) {
       return lifecycle::lifecycle_take_boot_status(env.state.lifecycle, args);
     }},
    {"open_external_url", kSync,
     []([[maybe_unused]] CommandEnv& env, const CommandArgs& args) {
       return desktop_integration::open_external_url(env.platform.links, args);
     }},
    {"shell_new_message_attention", kSync,
     []([[maybe_unused]] CommandEnv& env, const CommandArgs& args) {
       return desktop_integration::shell_new_message_attention(env.app, args);
     }},
    {"shell_set_close_to_tray", kSync,
     []([[maybe_unused]] CommandEnv& env, const CommandArgs& args) {
       return desktop_integration::shell_set_close_to_tray(env.state.desktop, args);
     }},
    {"shell_show_window", kSync,
     []([[maybe_unused]] CommandEnv& env, const CommandArgs& args) {
       return desktop_integration::shell_show_window(env.app, args);
     }},
    {"local_store_init", kSync,
     []([[maybe_unused]] CommandEnv& env, const CommandArgs& args) {
       return engine::local_store_init(env.state.crypto, env.platform.credentials, args);
     }},
    {"local_store_wipe", kSync,
     []([[maybe_unused]] CommandEnv& env, const CommandArgs& args) {
       return engine::local_store_wipe(env.state.crypto, env.platform.credentials, args);
     }},
    {"local_store_put_message", kSync,
     []([[maybe_unused]] CommandEnv& env, const CommandArgs& args) {
       return store::local_store_put_message(env.state.crypto, args);
     }},
    {"local_store_list_messages", kSync,
     []([[maybe_unused]] CommandEnv& env, const CommandArgs& args) {
       return store::local_store_list_messages(env.state.crypto, args);
     }},
    {"local_store_list_conversations", kSync,
     []([[maybe_unused]] CommandEnv& env, const CommandArgs& args) {
       return store::local_store_list_conversations(env.state.crypto, args);
     }},
    {"secrets_store_session", kSync,
     []([[maybe_unused]] CommandEnv& env, const CommandArgs& args) {
       return store::secrets_store_session(env.platform.credentials, args);
     }},
    {"secrets_load_session", kSync,
     []([[maybe_unused]] CommandEnv& env, const CommandArgs& args) {
       return store::secrets_load_session(env.platform.credentials, args);
     }},
    {"secrets_has_session", kSync,
     []([[maybe_unused]] CommandEnv& env, const CommandArgs& args) {
       return store::secrets_has_session(env.platform.credentials, args);
     }},
    {"secrets_clear_session", kSync,
     []([[maybe_unused]] CommandEnv& env, const CommandArgs& args) {
       return store::secrets_clear_session(env.platform.credentials, args);
     }},
    {"crypto_generate_identity", kSync,
     []([[maybe_unused]] CommandEnv& env, const CommandArgs& args) {
       return crypto::crypto_generate_identity(env.state.crypto, args);
     }},
    {"crypto_generate_opk_batch", kSync,
     []([[maybe_unused]] CommandEnv& env, const CommandArgs& args) {
       return crypto::crypto_generate_opk_batch(env.state.crypto, args);
     }},
    {"crypto_advance_opk_watermark", kSync,
     []([[maybe_unused]] CommandEnv& env, const CommandArgs& args) {
       return crypto::crypto_advance_opk_watermark(env.state.crypto, args);
     }},
    {"crypto_unused_opk_count", kSync,
     []([[maybe_unused]] CommandEnv& env, const CommandArgs& args) {
       return crypto::crypto_unused_opk_count(env.state.crypto, args);
     }},
    {"crypto_export_public_bundle", kSync,
     []([[maybe_unused]] CommandEnv& env, const CommandArgs& args) {
       return crypto::crypto_export_public_bundle(env.state.crypto, args);
     }},
    {"crypto_export_upload_bundle", kSync,
     []([[maybe_unused]] CommandEnv& env, const CommandArgs& args) {
       return crypto::crypto_export_upload_bundle(env.state.crypto, args);
     }},
    {"crypto_clear_identity", kSync,
     []([[maybe_unused]] CommandEnv& env, const CommandArgs& args) {
       return crypto::crypto_clear_identity(env.state.crypto, args);
     }},
    {"crypto_clear_all_identities", kSync,
     []([[maybe_unused]] CommandEnv& env, const CommandArgs& args) {
       return crypto::crypto_clear_all_identities(env.state.crypto, args);
     }},
    {"crypto_establish_session", kSync,
     []([[maybe_unused]] CommandEnv& env, const CommandArgs& args) {
       return crypto::crypto_establish_session(env.state.crypto, args);
     }},
    {"crypto_encrypt", kSync,
     []([[maybe_unused]] CommandEnv& env, const CommandArgs& args) {
       return crypto::crypto_encrypt(env.state.crypto, args);
     }},
    {"crypto_decrypt", kSync,
     []([[maybe_unused]] CommandEnv& env, const CommandArgs& args) {
       return crypto::crypto_decrypt(env.state.crypto, args);
     }},
    {"crypto_seal_message", kSync,
     []([[maybe_unused]] CommandEnv& env, const CommandArgs& args) {
       return crypto::crypto_seal_message(env.state.crypto, args);
     }},
    {"crypto_open_message", kSync,
     []([[maybe_unused]] CommandEnv& env, const CommandArgs& args) {
       return crypto::crypto_open_message(env.state.crypto, args);
     }},
    {"crypto_peer_identity_lookup", kSync,
     []([[maybe_unused]] CommandEnv& env, const CommandArgs& args) {
       return crypto::crypto_peer_identity_lookup(env.state.crypto, args);
     }},
    {"crypto_peer_identity_trust", kSync,
     []([[maybe_unused]] CommandEnv& env, const CommandArgs& args) {
       return crypto::crypto_peer_identity_trust(env.state.crypto, args);
     }},
    {"crypto_peer_identity_accept_change", kSync,
     []([[maybe_unused]] CommandEnv& env, const CommandArgs& args) {
       return crypto::crypto_peer_identity_accept_change(env.state.crypto, args);
     }},
    {"crypto_peer_identity_reject_change", kSync,
     []([[maybe_unused]] CommandEnv& env, const CommandArgs& args) {
       return crypto::crypto_peer_identity_reject_change(env.state.crypto, args);
     }},
    {"crypto_list_sessions", kSync,
     []([[maybe_unused]] CommandEnv& env, const CommandArgs& args) {
       return crypto::crypto_list_sessions(env.state.crypto, args);
     }},
    {"crypto_drop_session", kSync,
     []([[maybe_unused]] CommandEnv& env, const CommandArgs& args) {
       return crypto::crypto_drop_session(env.state.crypto, args);
     }},
    {"crypto_drop_peer_sessions", kSync,
     []([[maybe_unused]] CommandEnv& env, const CommandArgs& args) {
       return crypto::crypto_drop_peer_sessions(env.state.crypto, args);
     }},
    {"crypto_ping", kSync,
     []([[maybe_unused]] CommandEnv& env, const CommandArgs& args) {
       return crypto::crypto_ping(env.state.crypto, args);
     }},
    {"crypto_spike_roundtrip", kSync,
     []([[maybe_unused]] CommandEnv& env, const CommandArgs& args) {
       return crypto::crypto_spike_roundtrip(args);
     }},
    {"crypto_offline_roundtrip_demo", kSync,
     []([[maybe_unused]] CommandEnv& env, const CommandArgs& args) {
       return crypto::crypto_offline_roundtrip_demo(args);
     }},
    {"crypto_group_assert_skdm_target", kSync,
     []([[maybe_unused]] CommandEnv& env, const CommandArgs& args) {
       return group::crypto_group_assert_skdm_target(env.state.crypto, args);
     }},
    {"crypto_group_create_skdm_for_targets", kSync,
     []([[maybe_unused]] CommandEnv& env, const CommandArgs& args) {
       return group::crypto_group_create_skdm_for_targets(env.state.crypto, args);
     }},
    {"crypto_group_soft_accept_members", kSync,
     []([[maybe_unused]] CommandEnv& env, const CommandArgs& args) {
       return group::crypto_group_soft_accept_members(env.state.crypto, args);
     }},
    {"crypto_group_init", kSync,
     []([[maybe_unused]] CommandEnv& env, const CommandArgs& args) {
       return group::crypto_group_init(env.state.crypto, env.platform.credentials, args);
     }},
    {"crypto_group_get_state", kSync,
     []([[maybe_unused]] CommandEnv& env, const CommandArgs& args) {
       return group::crypto_group_get_state(env.state.crypto, args);
     }},
    {"crypto_group_reset_epoch", kSync,
     []([[maybe_unused]] CommandEnv& env, const CommandArgs& args) {
       return group::crypto_group_reset_epoch(env.state.crypto, env.platform.credentials, args);
     }},
    {"crypto_group_accept_member", kSync,
     []([[maybe_unused]] CommandEnv& env, const CommandArgs& args) {
       return group::crypto_group_accept_member(env.state.crypto, env.platform.credentials, args);
     }},
    {"crypto_group_unaccept_member", kSync,
     []([[maybe_unused]] CommandEnv& env, const CommandArgs& args) {
       return group::crypto_group_unaccept_member(env.state.crypto, env.platform.credentials, args);
     }},
    {"crypto_group_list_skdm_targets", kSync,
     []([[maybe_unused]] CommandEnv& env, const CommandArgs& args) {
       return group::crypto_group_list_skdm_targets(env.state.crypto, args);
     }},
    {"crypto_group_seal_skdm", kSync,
     []([[maybe_unused]] CommandEnv& env, const CommandArgs& args) {
       return group::crypto_group_seal_skdm(env.state.crypto, args);
     }},
    {"crypto_group_process_skdm_sealed", kSync,
     []([[maybe_unused]] CommandEnv& env, const CommandArgs& args) {
       return group::crypto_group_process_skdm_sealed(env.state.crypto, env.platform.credentials,
                                                      args);
     }},
    {"crypto_group_encrypt", kSync,
     []([[maybe_unused]] CommandEnv& env, const CommandArgs& args) {
       return group::crypto_group_encrypt(env.state.crypto, env.platform.credentials, args);
     }},
    {"crypto_group_decrypt", kSync,
     []([[maybe_unused]] CommandEnv& env, const CommandArgs& args) {
       return group::crypto_group_decrypt(env.state.crypto, env.platform.credentials, args);
     }},
    {"crypto_group_wipe_local", kSync,
     []([[maybe_unused]] CommandEnv& env, const CommandArgs& args) {
       return group::crypto_group_wipe_local(env.state.crypto, args);
     }},
    {"crypto_group_list_local_ids", kSync,
     []([[maybe_unused]] CommandEnv& env, const CommandArgs& args) {
       return group::crypto_group_list_local_ids(env.state.crypto, args);
     }},
    {"api_http_request", kAsync,
     []([[maybe_unused]] CommandEnv& env, const CommandArgs& args) {
       return http::api_http_request(args);
     }},
    {"fetch_http_bytes", kAsyncRemote,
     []([[maybe_unused]] CommandEnv& env, const CommandArgs& args) {
       return http::fetch_http_bytes(args);
     }},
    {"unfurl_url", kAsyncRemote,
     []([[maybe_unused]] CommandEnv& env, const CommandArgs& args) {
       return http::unfurl_url(args);
     }},
    {"call_media_capability", kSync,
     []([[maybe_unused]] CommandEnv& env, const CommandArgs& args) {
       return calls::call_media_capability(env.state.calls, args);
     }},
    {"call_key_install", kSync,
     []([[maybe_unused]] CommandEnv& env, const CommandArgs& args) {
       return calls::call_key_install(env.state.calls, args);
     }},
    {"call_key_generate", kSync,
     []([[maybe_unused]] CommandEnv& env, const CommandArgs& args) {
       return calls::call_key_generate(env.state.calls, args);
     }},
    {"call_key_clear", kSync,
     []([[maybe_unused]] CommandEnv& env, const CommandArgs& args) {
       return calls::call_key_clear(env.state.calls, args);
     }},
    {"call_key_wait", kAsync,
     []([[maybe_unused]] CommandEnv& env, const CommandArgs& args) {
       return calls::call_key_wait(env.state.calls, args);
     }},
    {"call_session_start", kAsync,
     []([[maybe_unused]] CommandEnv& env, const CommandArgs& args) {
       return calls::call_session_start(env.state.calls, env.app, args);
     }},
    {"call_session_set_muted", kAsync,
     []([[maybe_unused]] CommandEnv& env, const CommandArgs& args) {
       return calls::call_session_set_muted(env.state.calls, env.app, args);
     }},
    {"call_session_disconnect", kAsync,
     []([[maybe_unused]] CommandEnv& env, const CommandArgs& args) {
       return calls::call_session_disconnect(env.state.calls, env.app, args);
     }},
    {"call_session_get_state", kAsync,
     []([[maybe_unused]] CommandEnv& env, const CommandArgs& args) {
       return calls::call_session_get_state(env.state.calls, env.app, args);
     }},
};
static_assert(std::size(kCommands) == 66, "every front-end command has one row");

}  // namespace

std::span<const CommandSpec> command_table() {
  return kCommands;
}

const CommandSpec* find_command(std::string_view name) {
  for (const auto& spec : kCommands) {
    if (spec.name == name) return &spec;
  }
  return nullptr;
}

}  // namespace tessarin::app
