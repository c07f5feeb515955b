/*
 * Forwards each lifecycle command to the function that does the work; the shutdown command reports
 * success whatever happened inside, since graceful_shutdown returns nothing and logs its own
 * failures.
 */
#include "lifecycle/commands.h"

#include "lifecycle/boot_status.h"
#include "lifecycle/graceful_shutdown.h"
#include "lifecycle/markers.h"

namespace tessarin::lifecycle {

Result<std::optional<std::string>> lifecycle_debug_marker() {
  return read_lifecycle_marker();
}

Status lifecycle_graceful_shutdown(const ShutdownScope& scope) {
  graceful_shutdown(scope.lifecycle, scope.crypto, scope.app);
  return {};
}

Result<BootStatus> lifecycle_take_boot_status(LifecycleState& state) {
  return compute_boot_status(state);
}

}  // namespace tessarin::lifecycle
