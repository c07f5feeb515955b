// The boot decision: did the previous process end without the graceful shutdown? Decided once
// per process from the markers, then cached in LifecycleState.
#pragma once

#include <optional>
#include <string>

#include "common/result.h"
#include "lifecycle/lifecycle_state.h"

namespace tessarin::lifecycle {

// The decision table: `marker` is the trimmed marker text (nullopt when there is none).
BootStatus decide_boot_status(const std::optional<std::string>& marker, bool ever_clean);
// "clean boot — detail" or "unclean exit detected — detail" (U+2014 between spaces).
std::string boot_status_line(const BootStatus& status);

// The cached status, or: read the marker, decide, write "running", print the boot line on
// standard error and cache. A failure caches nothing, so the next call decides again.
Result<BootStatus> compute_boot_status(LifecycleState& state);

}  // namespace tessarin::lifecycle
