/*
 * Shows, hides and toggles the main window and decides what a close request does. Showing, hiding
 * and toggling do nothing while the application has no main window.
 */
#include "shell/main_window.h"

#include "lifecycle/graceful_shutdown.h"

namespace tessarin::shell {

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

// Returns true when the window was only to be hidden, false once graceful shutdown has been called
// and the close may go ahead.
bool on_main_window_close_requested(const ShellContext& context) {
  if (context.shell.close_to_tray.load()) {
    hide_main_window(context.app);
    return true;
  }
  lifecycle::graceful_shutdown(context.lifecycle, context.crypto, context.app);
  return false;
}

}  // namespace tessarin::shell
