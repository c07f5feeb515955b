#include "app/startup/lifecycle_hooks.h"

namespace tessarin::app {

// Until the tray, the lifecycle markers and the close behaviour land: the tray and the boot
// status succeed without doing anything, and window events take the shell's default course
// (closing the main window ends the loop with code 0).
LifecycleHooks default_lifecycle_hooks() {
  LifecycleHooks hooks;
  hooks.build_tray = [](AppHandle&, ManagedState&, const context::AppContext&) { return Status{}; };
  hooks.compute_boot_status = [](ManagedState&) { return Status{}; };
  hooks.on_window_event = [](AppHandle&, ManagedState&, std::string_view, platform::WindowEvent&) {
  };
  return hooks;
}

}  // namespace tessarin::app
