// This subsystem's rows of the bridge contract (common/command_row.h). `Env` is the
// dispatcher's handler environment: env.state (the managed objects), env.platform (the platform
// services) and env.app (the application handle).
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "common/command_binding.h"
#include "common/command_row.h"
#include "store/message_history.h"
#include "store/requests.h"
#include "store/session_secrets.h"

namespace tessarin::store {

// Makes a new MessageHistory over the managed crypto state on each call, so anything that must
// last between commands has to live in that state, not in the returned object.
template <typename Env>
MessageHistory message_history(Env& env) {
  return MessageHistory(env.state.crypto);
}

// Follows the same pattern for the session commands, but over the platform's credentials service
// instead of the managed state.
template <typename Env>
SessionSecrets session_secrets(Env& env) {
  return SessionSecrets(env.platform.credentials);
}

// Each row ties a command name to the accessor that makes the object, the member function to run
// on it and the arguments that function takes. For local_store_list_newest_messages these are
// message_history, list_newest, conversationId as a string and limit as a 32-bit unsigned number.
// Argument names are part of the contract with the front end, so renaming one here breaks its
// callers.
template <typename Env>
constexpr auto command_rows() {
  // The array's length and element type are deduced from the rows: a new row needs no count, but
  // must have the same type as the others.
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
      bound<Env, &session_secrets<Env>, &SessionSecrets::store, Arg<"session", StoredSession>>(
          "secrets_store_session", RunMode::kSync),
      bound<Env, &session_secrets<Env>, &SessionSecrets::load>("secrets_load_session",
                                                               RunMode::kSync),
      bound<Env, &session_secrets<Env>, &SessionSecrets::has>("secrets_has_session",
                                                              RunMode::kSync),
      bound<Env, &session_secrets<Env>, &SessionSecrets::clear>("secrets_clear_session",
                                                                RunMode::kSync),
  };
}

}  // namespace tessarin::store
