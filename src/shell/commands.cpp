#include "shell/commands.h"

#include "shell/external_links.h"
#include "shell/main_window.h"

namespace tessarin::shell {

CommandAnswer open_external_url(platform::LinkOpener& links, const CommandArgs& args) {
  TRY_ASSIGN(auto url, read_arg<std::string>(args, "url"));
  TRY_VOID(open_external_url_checked(links, url));
  return answer_null();
}

CommandAnswer shell_new_message_attention(AppHandle& app, const CommandArgs& /*args*/) {
  if (MainWindow* window = app.main_window()) (void)window->request_attention();
  return answer_null();
}

CommandAnswer shell_set_close_to_tray(shell::ShellState& state, const CommandArgs& args) {
  TRY_ASSIGN(auto enabled, read_arg<bool>(args, "enabled"));
  state.close_to_tray.store(enabled);
  return answer_null();
}

CommandAnswer shell_show_window(AppHandle& app, const CommandArgs& /*args*/) {
  show_main_window(app);
  return answer_null();
}

}  // namespace tessarin::shell
