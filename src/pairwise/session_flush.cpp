/*
 * Commits the store's waiting writes, then persists the listed sessions one by one, collecting
 * failures in the report instead of stopping. Without a ready store the report comes back empty.
 */
#include "pairwise/session_flush.h"

#include <limits>

#include "pairwise/session_persistence.h"
#include "pairwise/session_registry.h"
#include "store/store_writes.h"

namespace tessarin::pairwise {

SessionFlushReport flush_sessions_for_shutdown(PairwiseState& state) {
  SessionFlushReport report;
  if (!local_store_ready(state)) return report;
  {
    // What waits for the store's commit goes first: each state below is then written after it.
    NamedLock lock(state.local_store_mutex);
    // Checked again because the earlier readiness test was made before this lock was taken.
    if (state.local_store.has_value()) {
      auto committed = store::commit_store_writes(*state.local_store);
      // Filed under "store" in place of a handle; the sessions are still written.
      if (!committed.ok()) report.failures.push_back({"store", committed.error().command_text()});
    }
  }
  for (const auto& [handle, meta] : list_session_metas(*state.store)) {
    auto persisted = persist_session(state, handle);
    if (persisted.ok()) {
      if (report.flushed < std::numeric_limits<std::uint32_t>::max()) ++report.flushed;
    } else {
      report.failures.push_back({handle, persisted.error().command_text()});
    }
  }
  return report;
}

}  // namespace tessarin::pairwise
