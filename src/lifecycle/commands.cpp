#include "lifecycle/commands.h"

#include "common/json_write.h"
#include "lifecycle/boot_status.h"
#include "lifecycle/graceful_shutdown.h"
#include "lifecycle/markers.h"

namespace tessarin::lifecycle {

CommandAnswer lifecycle_debug_marker(const CommandArgs& /*args*/) {
  TESSARIN_TRY_ASSIGN(auto marker, read_lifecycle_marker());
  if (!marker.has_value()) return answer_null();
  return json::Ordered(*marker);
}

CommandAnswer lifecycle_graceful_shutdown(lifecycle::LifecycleState& lifecycle,
                                          crypto::CryptoState& crypto, AppHandle& app,
                                          const CommandArgs& /*args*/) {
  graceful_shutdown(lifecycle, crypto, app);
  return answer_null();
}

CommandAnswer lifecycle_take_boot_status(lifecycle::LifecycleState& state,
                                         const CommandArgs& /*args*/) {
  TESSARIN_TRY_ASSIGN(BootStatus status, compute_boot_status(state));
  return json::write_value(status);
}

}  // namespace tessarin::lifecycle
