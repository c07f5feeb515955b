// Persists every pairwise session of the open local store before the process ends. Used by the
// graceful shutdown; nothing is flushed when no store is open.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pairwise/pairwise_state.h"

namespace tessarin::pairwise {

struct SessionFlushFailure {
  std::string handle;  // the session handle
  std::string error;   // the error's command text
};

struct SessionFlushReport {
  std::uint32_t flushed = 0;  // successes, saturating
  std::vector<SessionFlushFailure> failures;
};

// Sessions in handle order; one failure does not stop the others.
SessionFlushReport flush_sessions_for_shutdown(PairwiseState& state);

}  // namespace tessarin::pairwise
