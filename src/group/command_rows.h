// This subsystem's rows of the bridge contract (common/command_row.h). `Env` is the
// dispatcher's handler environment: env.state (the managed objects), env.platform (the platform
// services) and env.app (the application handle).
#pragma once

#include <array>
#include <string>

#include "common/command_binding.h"
#include "common/command_row.h"
#include "group/answers.h"
#include "group/group_engine.h"
#include "group/requests.h"

namespace tessarin::group {

// The engine gets the credential store, which it tells the store's key after every verified
// save.
template <typename Env>
GroupEngine group_engine(Env& env) {
  // The engine is returned by value and built from objects that belong to the environment.
  // Anything that must last from one command to the next therefore has to live in
  // env.state.crypto, not in a member of the engine.
  return GroupEngine(env.state.crypto, env.platform.credentials);
}

// Ties each command name to a GroupEngine method and to the arguments read for it, in the order of
// the method's parameters. For example, "crypto_group_unaccept_member" reads "conversationId" and
// then "userId", both as strings, and passes them on in that order. Keep the order when editing a
// row: both values are strings, so the compiler would not notice a swap.
template <typename Env>
constexpr auto command_rows() {
  using Conversation = Arg<"conversationId", std::string>;
  using User = Arg<"userId", std::string>;
  // Taking the address picks the group_engine made for this Env. It has to be a compile-time
  // constant because bound receives it as a template argument.
  constexpr auto kEngine = &group_engine<Env>;
  // The array's length and element type are deduced from the rows, so a row can be added without
  // changing a count, but all rows must have the same type whatever arguments they bind. A command
  // without arguments, such as the last one, simply lists no Arg. Every row here runs as
  // RunMode::kSync.
  return std::array{
      bound<Env, kEngine, &GroupEngine::assert_skdm_target, Conversation, User>(
          "crypto_group_assert_skdm_target", RunMode::kSync),
      bound<Env, kEngine, &GroupEngine::create_skdm_for_targets,
            Arg<"request", CreateSkdmForTargetsRequest>>("crypto_group_create_skdm_for_targets",
                                                         RunMode::kSync),
      bound<Env, kEngine, &GroupEngine::soft_accept_members,
            Arg<"request", GroupSoftAcceptMembersRequest>>("crypto_group_soft_accept_members",
                                                           RunMode::kSync),
      bound<Env, kEngine, &GroupEngine::init, Arg<"request", GroupInitRequest>>("crypto_group_init",
                                                                                RunMode::kSync),
      bound<Env, kEngine, &GroupEngine::get_state, Conversation>("crypto_group_get_state",
                                                                 RunMode::kSync),
      bound<Env, kEngine, &GroupEngine::reset_epoch, Conversation>("crypto_group_reset_epoch",
                                                                   RunMode::kSync),
      bound<Env, kEngine, &GroupEngine::accept_member, Arg<"request", GroupAcceptMemberRequest>>(
          "crypto_group_accept_member", RunMode::kSync),
      bound<Env, kEngine, &GroupEngine::unaccept_member, Conversation, User>(
          "crypto_group_unaccept_member", RunMode::kSync),
      bound<Env, kEngine, &GroupEngine::list_skdm_targets, Arg<"request", GroupSkdmTargetsRequest>>(
          "crypto_group_list_skdm_targets", RunMode::kSync),
      bound<Env, kEngine, &GroupEngine::seal_skdm, Arg<"request", SealSkdmRequest>>(
          "crypto_group_seal_skdm", RunMode::kSync),
      bound<Env, kEngine, &GroupEngine::process_skdm_sealed,
            Arg<"request", ProcessSkdmSealedRequest>>("crypto_group_process_skdm_sealed",
                                                      RunMode::kSync),
      bound<Env, kEngine, &GroupEngine::encrypt, Arg<"request", GroupEncryptRequest>>(
          "crypto_group_encrypt", RunMode::kSync),
      bound<Env, kEngine, &GroupEngine::decrypt, Arg<"request", GroupDecryptRequest>>(
          "crypto_group_decrypt", RunMode::kSync),
      bound<Env, kEngine, &GroupEngine::wipe_local, Conversation>("crypto_group_wipe_local",
                                                                  RunMode::kSync),
      bound<Env, kEngine, &GroupEngine::list_local_ids>("crypto_group_list_local_ids",
                                                        RunMode::kSync),
  };
}

}  // namespace tessarin::group
