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
#include "engine/answers.h"
#include "engine/commands.h"
#include "store/requests.h"

namespace tessarin::engine {

template <typename Env>
constexpr auto command_rows() {
  using Row = CommandRow<Env>;
  return std::array{
      Row{"local_store_init", RunMode::kSync, takes<Arg<"request", store::LocalStoreInitRequest>>,
          answers<LocalStoreInitResult>,
          [](Env& env, const CommandArgs& args) {
            return local_store_init(env.state.crypto, env.platform.credentials, args);
          }},
      Row{"local_store_wipe", RunMode::kSync, takes<Arg<"request", store::LocalStoreWipeRequest>>,
          answers<void>,
          [](Env& env, const CommandArgs& args) {
            return local_store_wipe(env.state.crypto, env.platform.credentials, args);
          }},
  };
}

}  // namespace tessarin::engine
