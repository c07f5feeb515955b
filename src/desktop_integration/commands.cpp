/*
 * Desktop command handlers: opening a link passes on the checked opener's result, while the other
 * three answer success even when there is no main window to act on.
 */
#include "desktop_integration/commands.h"

#include "desktop_integration/external_links.h"
#include "desktop_integration/main_window.h"

namespace tessarin::desktop_integration {

Status open_external_url(platform::LinkOpener& links, const std::string& url) {
  return open_external_url_checked(links, url);
}

Status shell_new_message_attention(AppHandle& app) {
  // A failed attention request is dropped on purpose.
  if (MainWindow* window = app.main_window()) (void)window->request_attention();
  return {};
}

Status shell_set_close_to_tray(DesktopState& state, bool enabled) {
  state.close_to_tray.store(enabled);
  return {};
}

Status shell_show_window(AppHandle& app) {
  show_main_window(app);
  return {};
}

}  // namespace tessarin::desktop_integration
