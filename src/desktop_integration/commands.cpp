#include "desktop_integration/commands.h"

#include "desktop_integration/external_links.h"
#include "desktop_integration/main_window.h"

namespace tessarin::desktop_integration {

CommandAnswer open_external_url(platform::LinkOpener& links, const CommandArgs& args) {
  TESSARIN_TRY_ASSIGN(auto url, read_arg<std::string>(args, "url"));
  TESSARIN_TRY_VOID(open_external_url_checked(links, url));
  return answer_null();
}

CommandAnswer shell_new_message_attention(AppHandle& app, const CommandArgs& /*args*/) {
  if (MainWindow* window = app.main_window()) (void)window->request_attention();
  return answer_null();
}

CommandAnswer shell_set_close_to_tray(desktop_integration::DesktopState& state,
                                      const CommandArgs& args) {
  TESSARIN_TRY_ASSIGN(auto enabled, read_arg<bool>(args, "enabled"));
  state.close_to_tray.store(enabled);
  return answer_null();
}

CommandAnswer shell_show_window(AppHandle& app, const CommandArgs& /*args*/) {
  show_main_window(app);
  return answer_null();
}

}  // namespace tessarin::desktop_integration
