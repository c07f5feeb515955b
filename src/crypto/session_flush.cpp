// Placeholder until the session store exists: no local store can be open yet, so there is
// nothing to flush. The pairwise engine replaces this file with the real flush.
#include "crypto/session_flush.h"

namespace tessarin::crypto {

SessionFlushReport flush_sessions_for_shutdown(CryptoState& /*state*/) {
  return {};
}

}  // namespace tessarin::crypto
