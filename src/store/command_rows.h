// This subsystem's rows of the bridge contract (common/command_row.h). `Env` is the
// dispatcher's handler environment: env.state (the managed objects), env.platform (the platform
// services) and env.app (the application handle).
#pragma once

#include <array>

#include "common/command_row.h"
#include "store/commands.h"

namespace tessarin::store {

template <typename Env>
constexpr auto command_rows() {
  using Row = CommandRow<Env>;
  return std::array{
      Row{"local_store_put_message", RunMode::kSync, "request: PutLocalMessageRequest", "null",
          [](Env& env, const CommandArgs& args) {
            return local_store_put_message(env.state.crypto, args);
          }},
      Row{"local_store_list_messages", RunMode::kSync, "conversationId: string",
          "PutLocalMessageRequest[]",
          [](Env& env, const CommandArgs& args) {
            return local_store_list_messages(env.state.crypto, args);
          }},
      Row{"local_store_list_conversations", RunMode::kSync, "", "string[]",
          [](Env& env, const CommandArgs& args) {
            return local_store_list_conversations(env.state.crypto, args);
          }},
      Row{"local_store_commit", RunMode::kSync, "", "null",
          [](Env& env, const CommandArgs& args) {
            return local_store_commit(env.state.crypto, args);
          }},
      Row{"secrets_store_session", RunMode::kSync, "session: StoredSession", "null",
          [](Env& env, const CommandArgs& args) {
            return secrets_store_session(env.platform.credentials, args);
          }},
      Row{"secrets_load_session", RunMode::kSync, "", "StoredSession | null",
          [](Env& env, const CommandArgs& args) {
            return secrets_load_session(env.platform.credentials, args);
          }},
      Row{"secrets_has_session", RunMode::kSync, "", "boolean",
          [](Env& env, const CommandArgs& args) {
            return secrets_has_session(env.platform.credentials, args);
          }},
      Row{"secrets_clear_session", RunMode::kSync, "", "null",
          [](Env& env, const CommandArgs& args) {
            return secrets_clear_session(env.platform.credentials, args);
          }},
  };
}

}  // namespace tessarin::store
