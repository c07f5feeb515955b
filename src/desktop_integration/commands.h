// The desktop integration's command methods: each takes its typed arguments and answers a
// result, which the rows (command_rows.h) bind to the command surface.
#pragma once

#include <string>

#include "common/app_handle.h"
#include "common/result.h"
#include "desktop_integration/desktop_state.h"
#include "platform/links/link_opener.h"

namespace tessarin::desktop_integration {

Status open_external_url(platform::LinkOpener& links, const std::string& url);
Status shell_new_message_attention(AppHandle& app);
Status shell_set_close_to_tray(DesktopState& state, bool enabled);
Status shell_show_window(AppHandle& app);

}  // namespace tessarin::desktop_integration
