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
#include "store/commands.h"
#include "store/requests.h"

namespace tessarin::store {

template <typename Env>
constexpr auto command_rows() {
  using Row = CommandRow<Env>;
  return std::array{
      Row{"local_store_put_message", RunMode::kSync, takes<Arg<"request", PutLocalMessageRequest>>,
          answers<void>,
          [](Env& env, const CommandArgs& args) {
            return local_store_put_message(env.state.crypto, args);
          }},
      Row{"local_store_list_messages", RunMode::kSync, takes<Arg<"conversationId", std::string>>,
          answers<std::vector<PutLocalMessageRequest>>,
          [](Env& env, const CommandArgs& args) {
            return local_store_list_messages(env.state.crypto, args);
          }},
      Row{"local_store_list_conversations", RunMode::kSync, takes<>,
          answers<std::vector<std::string>>,
          [](Env& env, const CommandArgs& args) {
            return local_store_list_conversations(env.state.crypto, args);
          }},
      Row{"local_store_commit", RunMode::kSync, takes<>, answers<void>,
          [](Env& env, const CommandArgs& args) {
            return local_store_commit(env.state.crypto, args);
          }},
      Row{"secrets_store_session", RunMode::kSync, takes<Arg<"session", StoredSession>>,
          answers<void>,
          [](Env& env, const CommandArgs& args) {
            return secrets_store_session(env.platform.credentials, args);
          }},
      Row{"secrets_load_session", RunMode::kSync, takes<>, answers<std::optional<StoredSession>>,
          [](Env& env, const CommandArgs& args) {
            return secrets_load_session(env.platform.credentials, args);
          }},
      Row{"secrets_has_session", RunMode::kSync, takes<>, answers<bool>,
          [](Env& env, const CommandArgs& args) {
            return secrets_has_session(env.platform.credentials, args);
          }},
      Row{"secrets_clear_session", RunMode::kSync, takes<>, answers<void>,
          [](Env& env, const CommandArgs& args) {
            return secrets_clear_session(env.platform.credentials, args);
          }},
  };
}

}  // namespace tessarin::store
