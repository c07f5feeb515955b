// This subsystem's rows of the bridge contract (common/command_row.h). `Env` is the
// dispatcher's handler environment: env.state (the managed objects), env.platform (the platform
// services) and env.app (the application handle).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/command_binding.h"
#include "common/command_row.h"
#include "store/message_history.h"
#include "store/requests.h"
#include "store/session_secrets.h"

namespace tessarin::store {

template <typename Env>
MessageHistory message_history(Env& env) {
  return MessageHistory(env.state.crypto);
}

template <typename Env>
constexpr auto command_rows() {
  using Row = CommandRow<Env>;
  return std::array{
      bound<Env, &message_history<Env>, &MessageHistory::put,
            Arg<"request", PutLocalMessageRequest>>("local_store_put_message", RunMode::kSync),
      bound<Env, &message_history<Env>, &MessageHistory::list, Arg<"conversationId", std::string>>(
          "local_store_list_messages", RunMode::kSync),
      bound<Env, &message_history<Env>, &MessageHistory::list_newest,
            Arg<"conversationId", std::string>, Arg<"limit", std::uint32_t>>(
          "local_store_list_newest_messages", RunMode::kSync),
      bound<Env, &message_history<Env>, &MessageHistory::conversations>(
          "local_store_list_conversations", RunMode::kSync),
      bound<Env, &message_history<Env>, &MessageHistory::commit>("local_store_commit",
                                                                 RunMode::kSync),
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
