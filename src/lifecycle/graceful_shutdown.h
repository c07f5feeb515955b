// The one orderly way out of the process: flush the pairwise sessions, write the clean and the
// ever-clean markers, then ask the event loop to exit with code 0. Runs at most once per
// process; later calls return at once.
#pragma once

#include "common/app_handle.h"
#include "engine/crypto_state.h"
#include "lifecycle/lifecycle_state.h"

namespace tessarin::lifecycle {

void graceful_shutdown(LifecycleState& lifecycle, crypto::CryptoState& crypto, AppHandle& app);

}  // namespace tessarin::lifecycle
