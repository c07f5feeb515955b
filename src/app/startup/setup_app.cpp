/*
 * Carries out the setup steps in a fixed order: window icon, tray, boot status. Trouble with the
 * icon or the boot status is logged and start-up goes on, while a tray error returns at once,
 * before the boot status is computed.
 */
#include "app/startup/setup_app.h"

#include "common/log.h"
#include "platform/host/png_image.h"

namespace tessarin::app {
namespace {

void set_window_icon(const SetupInputs& in) {
  MainWindow* window = in.app.main_window();
  if (window == nullptr) {
    log_line("window icon: main window not found");
    return;
  }
  if (in.manifest.default_window_icon) {
    Status set = window->set_icon(*in.manifest.default_window_icon);
    // A default icon that the window refuses falls through to the embedded one, just as a missing
    // one does.
    if (set.ok()) return;
    log_line("window icon: set default failed: " + set.error());
  }
  auto decoded = platform::decode_png(in.embedded_icon_png);
  if (!decoded.ok()) {
    log_line("window icon: decode failed: " + decoded.error());
    return;
  }
  Status set = window->set_icon(*decoded);
  if (!set.ok()) log_line("window icon: set embedded failed: " + set.error());
}

}  // namespace

Status setup_app(const SetupInputs& in) {
  set_window_icon(in);
  TESSARIN_TRY_VOID(in.hooks.build_tray(in.app, in.state, in.manifest));
  Status boot = in.hooks.compute_boot_status(in.state);
  if (!boot.ok()) log_line("lifecycle: setup boot status failed: " + boot.error());
  return {};
}

}  // namespace tessarin::app
