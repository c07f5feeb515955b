// This subsystem's rows of the bridge contract (common/command_row.h). `Env` is the
// dispatcher's handler environment: env.state (the managed objects), env.platform (the platform
// services) and env.app (the application handle).
#pragma once

#include <array>

#include "common/command_row.h"
#include "group/answers.h"
#include "group/commands.h"

namespace tessarin::group {

template <typename Env>
constexpr auto command_rows() {
  using Row = CommandRow<Env>;
  return std::array{
      Row{"crypto_group_assert_skdm_target", RunMode::kSync,
          "conversationId: string, userId: string", "null",
          [](Env& env, const CommandArgs& args) {
            return crypto_group_assert_skdm_target(env.state.crypto, env.platform.credentials,
                                                   args);
          }},
      Row{"crypto_group_create_skdm_for_targets", RunMode::kSync,
          "request: CreateSkdmForTargetsRequest", SkdmCreated::kTypeName,
          [](Env& env, const CommandArgs& args) {
            return crypto_group_create_skdm_for_targets(env.state.crypto, env.platform.credentials,
                                                        args);
          }},
      Row{"crypto_group_soft_accept_members", RunMode::kSync,
          "request: GroupSoftAcceptMembersRequest", MembersSoftAccepted::kTypeName,
          [](Env& env, const CommandArgs& args) {
            return crypto_group_soft_accept_members(env.state.crypto, env.platform.credentials,
                                                    args);
          }},
      Row{"crypto_group_init", RunMode::kSync, "request: GroupInitRequest",
          GroupStateAnswer::kTypeName,
          [](Env& env, const CommandArgs& args) {
            return crypto_group_init(env.state.crypto, env.platform.credentials, args);
          }},
      Row{"crypto_group_get_state", RunMode::kSync, "conversationId: string",
          GroupStateAnswer::kTypeName,
          [](Env& env, const CommandArgs& args) {
            return crypto_group_get_state(env.state.crypto, env.platform.credentials, args);
          }},
      Row{"crypto_group_reset_epoch", RunMode::kSync, "conversationId: string",
          GroupStateAnswer::kTypeName,
          [](Env& env, const CommandArgs& args) {
            return crypto_group_reset_epoch(env.state.crypto, env.platform.credentials, args);
          }},
      Row{"crypto_group_accept_member", RunMode::kSync, "request: GroupAcceptMemberRequest",
          MemberAccepted::kTypeName,
          [](Env& env, const CommandArgs& args) {
            return crypto_group_accept_member(env.state.crypto, env.platform.credentials, args);
          }},
      Row{"crypto_group_unaccept_member", RunMode::kSync, "conversationId: string, userId: string",
          MemberUnaccepted::kTypeName,
          [](Env& env, const CommandArgs& args) {
            return crypto_group_unaccept_member(env.state.crypto, env.platform.credentials, args);
          }},
      Row{"crypto_group_list_skdm_targets", RunMode::kSync, "request: GroupSkdmTargetsRequest",
          SkdmTargets::kTypeName,
          [](Env& env, const CommandArgs& args) {
            return crypto_group_list_skdm_targets(env.state.crypto, env.platform.credentials, args);
          }},
      Row{"crypto_group_seal_skdm", RunMode::kSync, "request: SealSkdmRequest",
          SkdmSealed::kTypeName,
          [](Env& env, const CommandArgs& args) {
            return crypto_group_seal_skdm(env.state.crypto, env.platform.credentials, args);
          }},
      Row{"crypto_group_process_skdm_sealed", RunMode::kSync, "request: ProcessSkdmSealedRequest",
          SkdmProcessed::kTypeName,
          [](Env& env, const CommandArgs& args) {
            return crypto_group_process_skdm_sealed(env.state.crypto, env.platform.credentials,
                                                    args);
          }},
      Row{"crypto_group_encrypt", RunMode::kSync, "request: GroupEncryptRequest",
          GroupEncrypted::kTypeName,
          [](Env& env, const CommandArgs& args) {
            return crypto_group_encrypt(env.state.crypto, env.platform.credentials, args);
          }},
      Row{"crypto_group_decrypt", RunMode::kSync, "request: GroupDecryptRequest",
          GroupDecrypted::kTypeName,
          [](Env& env, const CommandArgs& args) {
            return crypto_group_decrypt(env.state.crypto, env.platform.credentials, args);
          }},
      Row{"crypto_group_wipe_local", RunMode::kSync, "conversationId: string",
          GroupWiped::kTypeName,
          [](Env& env, const CommandArgs& args) {
            return crypto_group_wipe_local(env.state.crypto, env.platform.credentials, args);
          }},
      Row{"crypto_group_list_local_ids", RunMode::kSync, "", "string[]",
          [](Env& env, const CommandArgs& args) {
            return crypto_group_list_local_ids(env.state.crypto, env.platform.credentials, args);
          }},
  };
}

}  // namespace tessarin::group
