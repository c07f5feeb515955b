// The commands of the engine, the store, the group and the pairwise rows (local_store_init,
// crypto_group_init, crypto_generate_identity, ...) run through their rows on a test's crypto
// state and credential store, as the dispatcher runs the row it has found.
#pragma once

#include <string_view>

#include "engine/command_rows.h"
#include "group/command_rows.h"
#include "pairwise/command_rows.h"
#include "store/command_rows.h"
#include "support/command_rows_run.h"

namespace tessarin::testing {

template <typename Crypto>
CommandAnswer run_engine_command(std::string_view name, Crypto& state,
                                 platform::CredentialStore& credentials, const CommandArgs& args) {
  using Env = EngineEnv<Crypto>;
  auto env = engine_env(state, credentials);
  return run_row(name, env, args, engine::command_rows<Env>(), store::command_rows<Env>(),
                 group::command_rows<Env>(), pairwise::command_rows<Env>());
}

}  // namespace tessarin::testing
