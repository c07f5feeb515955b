/*
 * Runs the shutdown steps in a fixed order and reports each through the lifecycle log. A failed
 * flush or marker write is logged and the next step still runs, so one error does not keep the
 * process from exiting.
 */
#include "lifecycle/graceful_shutdown.h"

#include <cstdlib>
#include <string>

#include "common/log.h"
#include "lifecycle/debug_log.h"
#include "lifecycle/markers.h"
#include "pairwise/session_flush.h"

namespace tessarin::lifecycle {

void graceful_shutdown(LifecycleState& lifecycle, crypto::CryptoState& crypto, AppHandle& app) {
  // exchange returns the old value, so even with simultaneous callers only the first sees false
  // and goes on.
  if (lifecycle.shutdown_started.exchange(true)) return;
  log_lifecycle(app, "graceful shutdown starting");

  pairwise::SessionFlushReport report = pairwise::flush_sessions_for_shutdown(crypto);
  for (const auto& failure : report.failures) {
    log_line("lifecycle: session flush failed for " + failure.handle + ": " + failure.error);
  }
  log_lifecycle(app, "flushed " + std::to_string(report.flushed) + " session(s) to DEK store");

  if (Status clean = write_lifecycle_marker("clean"); clean.ok()) {
    log_lifecycle(app, "marker=clean");
  } else {
    log_lifecycle_error(app, "failed to write clean marker: " + clean.error());
  }
  if (Status ever = record_ever_clean(); ever.ok()) {
    log_lifecycle(app, "ever_clean recorded");
  } else {
    log_lifecycle_error(app, "failed to write ever_clean marker: " + ever.error());
  }

  // Ends the process directly when the exit request is not accepted.
  if (!app.request_exit(0)) std::exit(0);
}

}  // namespace tessarin::lifecycle
