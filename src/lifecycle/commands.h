// Front-end command handlers of this subsystem. Each reads its arguments, does its work and
// answers one JSON value or one error text.
#pragma once

#include "common/app_handle.h"
#include "common/command.h"
#include "engine/crypto_state.h"
#include "lifecycle/lifecycle_state.h"

namespace tessarin::lifecycle {

CommandAnswer lifecycle_debug_marker(const CommandArgs& args);
CommandAnswer lifecycle_graceful_shutdown(lifecycle::LifecycleState& lifecycle,
                                          crypto::CryptoState& crypto, AppHandle& app,
                                          const CommandArgs& args);
CommandAnswer lifecycle_take_boot_status(lifecycle::LifecycleState& state, const CommandArgs& args);

}  // namespace tessarin::lifecycle
