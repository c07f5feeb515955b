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
#include "common/json_value.h"
#include "lifecycle/commands.h"
#include "lifecycle/lifecycle_state.h"

namespace tessarin::lifecycle {

template <typename Env>
constexpr auto command_rows() {
  using Row = CommandRow<Env>;
  return std::array{
      Row{"lifecycle_debug_marker", RunMode::kSync, takes<>, answers<std::optional<std::string>>,
          []([[maybe_unused]] Env& env, const CommandArgs& args) {
            return lifecycle_debug_marker(args);
          }},
      Row{"lifecycle_graceful_shutdown", RunMode::kSyncOnMain, takes<>, answers<void>,
          [](Env& env, const CommandArgs& args) {
            return lifecycle_graceful_shutdown(env.state.lifecycle, env.state.crypto, env.app,
                                               args);
          }},
      Row{"lifecycle_take_boot_status", RunMode::kSync, takes<>, answers<BootStatus>,
          [](Env& env, const CommandArgs& args) {
            return lifecycle_take_boot_status(env.state.lifecycle, args);
          }},
  };
}

}  // namespace tessarin::lifecycle
