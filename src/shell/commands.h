// Front-end command handlers of this subsystem. Each reads its arguments, does its work and
// answers one JSON value or one error text.
#pragma once

#include "common/app_handle.h"
#include "common/command.h"
#include "platform/links/link_opener.h"
#include "shell/shell_state.h"

namespace tessarin::shell {

CommandAnswer open_external_url(platform::LinkOpener& links, const CommandArgs& args);
CommandAnswer shell_new_message_attention(AppHandle& app, const CommandArgs& args);
CommandAnswer shell_set_close_to_tray(shell::ShellState& state, const CommandArgs& args);
CommandAnswer shell_show_window(AppHandle& app, const CommandArgs& args);

}  // namespace tessarin::shell
