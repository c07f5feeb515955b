// This subsystem's rows of the bridge contract (common/command_row.h). `Env` is the
// dispatcher's handler environment: env.state (the managed objects), env.platform (the platform
// services) and env.app (the application handle).
#pragma once

#include <array>

#include "common/command_row.h"
#include "lifecycle/commands.h"

namespace tessarin::lifecycle {

template <typename Env>
constexpr auto command_rows() {
  using Row = CommandRow<Env>;
  return std::array{
      Row{"lifecycle_debug_marker", RunMode::kSync, "", "string | null",
          []([[maybe_unused]] Env& env, const CommandArgs& args) {
            return lifecycle_debug_marker(args);
          }},
      Row{"lifecycle_graceful_shutdown", RunMode::kSyncOnMain, "", "null",
          [](Env& env, const CommandArgs& args) {
            return lifecycle_graceful_shutdown(env.state.lifecycle, env.state.crypto, env.app,
                                               args);
          }},
      Row{"lifecycle_take_boot_status", RunMode::kSync, "", "object | null",
          [](Env& env, const CommandArgs& args) {
            return lifecycle_take_boot_status(env.state.lifecycle, args);
          }},
  };
}

}  // namespace tessarin::lifecycle
