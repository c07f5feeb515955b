/*
 * Decides from the stored markers whether the last process ended cleanly, and words the result for
 * the log. compute_boot_status ties the steps together under the boot mutex, which it holds from
 * the cache check to the store, so concurrent callers get one decision.
 */
#include "lifecycle/boot_status.h"

#include "common/log.h"
#include "lifecycle/marker_quote.h"
#include "lifecycle/markers.h"

namespace tessarin::lifecycle {

// Without an earlier graceful exit on record, no marker value counts as unclean.
BootStatus decide_boot_status(const std::optional<std::string>& marker, bool ever_clean) {
  if (!marker.has_value()) return {false, "first launch or no lifecycle marker (treated as clean)"};
  if (*marker == "clean") return {false, "previous exit was graceful"};
  if (*marker == "running") {
    if (ever_clean)
      return {true, "previous process left marker=running (force-close, crash, or kill)"};
    return {false,
            "previous process left marker=running, but no prior graceful exit yet (first-run; "
            "treated as clean)"};
  }
  std::string quoted = quote_marker(*marker);
  if (ever_clean) return {true, "unknown lifecycle marker " + quoted + " (treated as unclean)"};
  return {false, "unknown lifecycle marker " + quoted +
                     ", no prior graceful exit (first-run; treated as clean)"};
}

std::string boot_status_line(const BootStatus& status) {
  return (status.unclean_exit ? "unclean exit detected \u2014 " : "clean boot \u2014 ") +
         status.detail;
}

Result<BootStatus> compute_boot_status(LifecycleState& state) {
  NamedLock lock(state.boot_mutex);
  if (state.boot_status.has_value()) return *state.boot_status;
  TESSARIN_TRY_ASSIGN(auto marker, read_lifecycle_marker());
  BootStatus status = decide_boot_status(marker, ever_clean_recorded());
  // Must come after the read, or this process would find its own "running" and take it for its
  // predecessor's.
  TESSARIN_TRY_VOID(write_lifecycle_marker("running"));
  log_line("lifecycle", boot_status_line(status));
  state.boot_status = status;
  return status;
}

}  // namespace tessarin::lifecycle
