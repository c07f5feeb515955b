// The group's and the pairwise commands (crypto_group_init, crypto_generate_identity, ...) run
// through their rows on a test's crypto state; the group rows also take the credential store
// the engine tells the store's key.
#pragma once

#include <string_view>

#include "group/command_rows.h"
#include "pairwise/command_rows.h"
#include "support/command_rows_run.h"

namespace tessarin::testing {

// The environment of the pairwise rows, which read only env.state.crypto.
template <typename Crypto>
struct PairwiseEnv {
  struct State {
    Crypto& crypto;
  } state;
};

template <typename Crypto>
CommandAnswer run_pairwise_command(std::string_view name, Crypto& state, const CommandArgs& args) {
  PairwiseEnv<Crypto> env{{state}};
  return run_row(name, env, args, crypto::pairwise_command_rows<PairwiseEnv<Crypto>>());
}

// A group or a pairwise command.
template <typename Crypto>
CommandAnswer run_crypto_command(std::string_view name, Crypto& state,
                                 platform::CredentialStore& credentials, const CommandArgs& args) {
  auto env = engine_env(state, credentials);
  return run_row(name, env, args, group::command_rows<EngineEnv<Crypto>>(),
                 crypto::pairwise_command_rows<EngineEnv<Crypto>>());
}

}  // namespace tessarin::testing
