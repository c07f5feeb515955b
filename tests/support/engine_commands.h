// The engine's and the store's commands (local_store_init, local_store_put_message, ...) run
// through their rows on a test's crypto state and credential store.
#pragma once

#include <string_view>

#include "engine/command_rows.h"
#include "store/command_rows.h"
#include "support/command_rows_run.h"

namespace tessarin::testing {

template <typename Crypto>
CommandAnswer run_engine_command(std::string_view name, Crypto& state,
                                 platform::CredentialStore& credentials, const CommandArgs& args) {
  auto env = engine_env(state, credentials);
  return run_row(name, env, args, engine::command_rows<EngineEnv<Crypto>>(),
                 store::command_rows<EngineEnv<Crypto>>());
}

}  // namespace tessarin::testing
