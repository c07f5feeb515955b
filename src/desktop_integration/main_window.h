// Behaviour of the main window: showing it, the left-click toggle and the close request.
// Every window request ignores its failure; with no main window each does nothing.
#pragma once

#include "common/app_handle.h"
#include "desktop_integration/desktop_context.h"

namespace tessarin::desktop_integration {

// Show, unminimise, focus: each attempted in that order.
void show_main_window(AppHandle& app);
void hide_main_window(AppHandle& app);
// A visible window (a minimised one counts as visible) is hidden, any other is shown.
void toggle_main_window(AppHandle& app);
// True while a tray host shows the tray icon.
bool tray_shown_by_host(DesktopState& desktop);
// The close request of the window "main". True when the close must be cancelled: with
// close-to-tray on and the tray icon shown by a tray host the window is only hidden; otherwise
// the graceful shutdown runs and the close goes ahead.
bool on_main_window_close_requested(const DesktopContext& context);

}  // namespace tessarin::desktop_integration
