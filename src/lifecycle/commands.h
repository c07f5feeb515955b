// The lifecycle's command methods: each takes its typed arguments and answers a result, which
// the rows (command_rows.h) bind to the command surface.
#pragma once

#include <optional>
#include <string>

#include "common/app_handle.h"
#include "common/result.h"
#include "engine/crypto_state.h"
#include "lifecycle/lifecycle_state.h"

namespace tessarin::lifecycle {

// What a graceful shutdown reaches: the markers, the engine it quiesces and the application.
struct ShutdownScope {
  LifecycleState& lifecycle;
  crypto::CryptoState& crypto;
  AppHandle& app;
};

Result<std::optional<std::string>> lifecycle_debug_marker();
Status lifecycle_graceful_shutdown(const ShutdownScope& scope);
Result<BootStatus> lifecycle_take_boot_status(LifecycleState& state);

}  // namespace tessarin::lifecycle
