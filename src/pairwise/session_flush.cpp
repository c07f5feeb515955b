#include "pairwise/session_flush.h"

#include <limits>

#include "pairwise/session_persistence.h"
#include "pairwise/session_registry.h"

namespace tessarin::crypto {

SessionFlushReport flush_sessions_for_shutdown(PairwiseState& state) {
  SessionFlushReport report;
  if (!local_store_ready(state)) return report;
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

}  // namespace tessarin::crypto
