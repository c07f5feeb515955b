#include "desktop_integration/main_window.h"

#include "lifecycle/graceful_shutdown.h"

namespace tessarin::desktop_integration {

void show_main_window(AppHandle& app) {
  MainWindow* window = app.main_window();
  if (window == nullptr) return;
  window->show();
  window->unminimize();
  window->focus();
}

void hide_main_window(AppHandle& app) {
  if (MainWindow* window = app.main_window()) window->hide();
}

void toggle_main_window(AppHandle& app) {
  MainWindow* window = app.main_window();
  if (window == nullptr) return;
  if (window->is_visible()) {
    window->hide();
  } else {
    show_main_window(app);
  }
}

bool tray_shown_by_host(DesktopState& desktop) {
  NamedLock lock(desktop.tray_mutex);
  return desktop.tray != nullptr && desktop.tray->shown_by_host();
}

bool on_main_window_close_requested(const DesktopContext& context) {
  // A hidden window comes back only through the tray icon, so without a tray host to show the
  // icon closing ends the program instead.
  if (context.desktop.close_to_tray.load() && tray_shown_by_host(context.desktop)) {
    hide_main_window(context.app);
    return true;
  }
  lifecycle::graceful_shutdown(context.lifecycle, context.crypto, context.app);
  return false;
}

}  // namespace tessarin::desktop_integration
