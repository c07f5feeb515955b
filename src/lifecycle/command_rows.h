// This subsystem's rows of the bridge contract (common/command_row.h). `Env` is the
// dispatcher's handler environment: env.state (the managed objects), env.platform (the platform
// services) and env.app (the application handle).
#pragma once

#include <array>

#include "common/command_binding.h"
#include "common/command_row.h"
#include "lifecycle/commands.h"

namespace tessarin::lifecycle {

template <typename Env>
LifecycleState& lifecycle_state(Env& env) {
  return env.state.lifecycle;
}

template <typename Env>
ShutdownScope shutdown_scope(Env& env) {
  return {env.state.lifecycle, env.state.crypto, env.app};
}

template <typename Env>
constexpr auto command_rows() {
  return std::array{
      bound<Env, nullptr, &lifecycle_debug_marker>("lifecycle_debug_marker", RunMode::kSync),
      bound<Env, &shutdown_scope<Env>, &lifecycle_graceful_shutdown>("lifecycle_graceful_shutdown",
                                                                     RunMode::kSyncOnMain),
      bound<Env, &lifecycle_state<Env>, &lifecycle_take_boot_status>("lifecycle_take_boot_status",
                                                                     RunMode::kSync),
  };
}

}  // namespace tessarin::lifecycle
