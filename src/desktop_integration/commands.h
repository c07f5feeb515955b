// Front-end command handlers of this subsystem. Each reads its arguments, does its work and
// answers one JSON value or one error text.
#pragma once

#include "common/app_handle.h"
#include "common/command.h"
#include "desktop_integration/desktop_state.h"
#include "platform/links/link_opener.h"

namespace tessarin::desktop_integration {

CommandAnswer open_external_url(platform::LinkOpener& links, const CommandArgs& args);
CommandAnswer shell_new_message_attention(AppHandle& app, const CommandArgs& args);
CommandAnswer shell_set_close_to_tray(desktop_integration::DesktopState& state,
                                      const CommandArgs& args);
CommandAnswer shell_show_window(AppHandle& app, const CommandArgs& args);

}  // namespace tessarin::desktop_integration
