// Runs a command through a subsystem's own rows, as the dispatcher runs the row it has found, on
// a handler environment of the test's objects. The rows read env.state.<object> and
// env.platform.credentials; a test builds the environment its rows need.
#pragma once

#include <string>
#include <string_view>

#include "common/command.h"
#include "platform/credentials/credential_store.h"

namespace tessarin::testing {

// The environment of the engine's, the store's and the diagnostics' rows.
template <typename Crypto>
struct EngineEnv {
  struct State {
    Crypto& crypto;
  } state;
  struct Platform {
    platform::CredentialStore& credentials;
  } platform;
};

template <typename Crypto>
EngineEnv<Crypto> engine_env(Crypto& crypto, platform::CredentialStore& credentials) {
  return EngineEnv<Crypto>{{crypto}, {credentials}};
}

// The row `name` of the first table that has it, run with `args`.
template <typename Env, typename... Tables>
CommandAnswer run_row(std::string_view name, Env& env, const CommandArgs& args,
                      const Tables&... tables) {
  CommandAnswer answer = fail("no row " + std::string(name));
  bool found = false;
  (([&] {
     for (const auto& row : tables) {
       if (!found && row.name == name) {
         found = true;
         answer = row.run(env, args);
       }
     }
   }()),
   ...);
  return answer;
}

}  // namespace tessarin::testing
