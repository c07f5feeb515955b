// The pairwise commands (crypto_generate_identity, crypto_open_message, ...) run through their
// rows on a test's crypto state alone; support/engine_commands.h runs them, and the engine's, the
// store's and the group's rows, on the state and a credential store.
#pragma once

#include <string_view>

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
  return run_row(name, env, args, pairwise::command_rows<PairwiseEnv<Crypto>>());
}

}  // namespace tessarin::testing
