#include "lifecycle/commands.h"

namespace tessarin::lifecycle {
namespace {

CommandAnswer not_implemented(const CommandArgs& args) {
  return fail("not implemented: " + args.command);
}

}  // namespace

CommandAnswer lifecycle_debug_marker(const CommandArgs& args) {
  return not_implemented(args);
}

CommandAnswer lifecycle_graceful_shutdown(crypto::CryptoState& /*state*/, AppHandle& /*app*/,
                                          const CommandArgs& args) {
  return not_implemented(args);
}

CommandAnswer lifecycle_take_boot_status(lifecycle::LifecycleState& /*state*/,
                                         const CommandArgs& args) {
  return not_implemented(args);
}

}  // namespace tessarin::lifecycle
