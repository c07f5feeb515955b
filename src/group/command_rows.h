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
#include "group/answers.h"
#include "group/commands.h"
#include "group/requests.h"

namespace tessarin::group {

template <typename Env>
constexpr auto command_rows() {
  using Row = CommandRow<Env>;
  return std::array{
      Row{"crypto_group_assert_skdm_target", RunMode::kSync,
          takes<Arg<"conversationId", std::string>, Arg<"userId", std::string>>, answers<void>,
          [](Env& env, const CommandArgs& args) {
            return crypto_group_assert_skdm_target(env.state.crypto, env.platform.credentials,
                                                   args);
          }},
      Row{"crypto_group_create_skdm_for_targets", RunMode::kSync,
          takes<Arg<"request", CreateSkdmForTargetsRequest>>, answers<SkdmCreated>,
          [](Env& env, const CommandArgs& args) {
            return crypto_group_create_skdm_for_targets(env.state.crypto, env.platform.credentials,
                                                        args);
          }},
      Row{"crypto_group_soft_accept_members", RunMode::kSync,
          takes<Arg<"request", GroupSoftAcceptMembersRequest>>, answers<MembersSoftAccepted>,
          [](Env& env, const CommandArgs& args) {
            return crypto_group_soft_accept_members(env.state.crypto, env.platform.credentials,
                                                    args);
          }},
      Row{"crypto_group_init", RunMode::kSync, takes<Arg<"request", GroupInitRequest>>,
          answers<GroupStateDto>,
          [](Env& env, const CommandArgs& args) {
            return crypto_group_init(env.state.crypto, env.platform.credentials, args);
          }},
      Row{"crypto_group_get_state", RunMode::kSync, takes<Arg<"conversationId", std::string>>,
          answers<GroupStateDto>,
          [](Env& env, const CommandArgs& args) {
            return crypto_group_get_state(env.state.crypto, env.platform.credentials, args);
          }},
      Row{"crypto_group_reset_epoch", RunMode::kSync, takes<Arg<"conversationId", std::string>>,
          answers<GroupStateDto>,
          [](Env& env, const CommandArgs& args) {
            return crypto_group_reset_epoch(env.state.crypto, env.platform.credentials, args);
          }},
      Row{"crypto_group_accept_member", RunMode::kSync,
          takes<Arg<"request", GroupAcceptMemberRequest>>, answers<MemberAccepted>,
          [](Env& env, const CommandArgs& args) {
            return crypto_group_accept_member(env.state.crypto, env.platform.credentials, args);
          }},
      Row{"crypto_group_unaccept_member", RunMode::kSync,
          takes<Arg<"conversationId", std::string>, Arg<"userId", std::string>>,
          answers<MemberUnaccepted>,
          [](Env& env, const CommandArgs& args) {
            return crypto_group_unaccept_member(env.state.crypto, env.platform.credentials, args);
          }},
      Row{"crypto_group_list_skdm_targets", RunMode::kSync,
          takes<Arg<"request", GroupSkdmTargetsRequest>>, answers<SkdmTargets>,
          [](Env& env, const CommandArgs& args) {
            return crypto_group_list_skdm_targets(env.state.crypto, env.platform.credentials, args);
          }},
      Row{"crypto_group_seal_skdm", RunMode::kSync, takes<Arg<"request", SealSkdmRequest>>,
          answers<SkdmSealed>,
          [](Env& env, const CommandArgs& args) {
            return crypto_group_seal_skdm(env.state.crypto, env.platform.credentials, args);
          }},
      Row{"crypto_group_process_skdm_sealed", RunMode::kSync,
          takes<Arg<"request", ProcessSkdmSealedRequest>>, answers<SkdmProcessed>,
          [](Env& env, const CommandArgs& args) {
            return crypto_group_process_skdm_sealed(env.state.crypto, env.platform.credentials,
                                                    args);
          }},
      Row{"crypto_group_encrypt", RunMode::kSync, takes<Arg<"request", GroupEncryptRequest>>,
          answers<GroupEncrypted>,
          [](Env& env, const CommandArgs& args) {
            return crypto_group_encrypt(env.state.crypto, env.platform.credentials, args);
          }},
      Row{"crypto_group_decrypt", RunMode::kSync, takes<Arg<"request", GroupDecryptRequest>>,
          answers<GroupDecrypted>,
          [](Env& env, const CommandArgs& args) {
            return crypto_group_decrypt(env.state.crypto, env.platform.credentials, args);
          }},
      Row{"crypto_group_wipe_local", RunMode::kSync, takes<Arg<"conversationId", std::string>>,
          answers<GroupWiped>,
          [](Env& env, const CommandArgs& args) {
            return crypto_group_wipe_local(env.state.crypto, env.platform.credentials, args);
          }},
      Row{"crypto_group_list_local_ids", RunMode::kSync, takes<>, answers<std::vector<std::string>>,
          [](Env& env, const CommandArgs& args) {
            return crypto_group_list_local_ids(env.state.crypto, env.platform.credentials, args);
          }},
  };
}

}  // namespace tessarin::group
