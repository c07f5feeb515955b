// The commands of the page's notification plugin ("plugin:notification|<command>") on a
// DesktopNotifier, through its rows (platform/notifications/plugin_rows.h). Arguments as the page
// sends them:
//   is_permission_granted {}            -> true
//   permission_state / check_permissions {} -> "granted"
//   request_permission {}               -> "granted"
//   notify / show {options: {title, body}} (or {title, body}) -> null
//   cancel {} (any listed ids are ignored: every shown notification is closed) -> null
// The other plugin commands (channels, listeners, action types, batches, pending and active
// lists) have no counterpart on this desktop and answer "not supported: " + the command.
#pragma once

#include <string_view>

#include "common/command.h"
#include "platform/notifications/desktop_notifier.h"

namespace tessarin::platform {

CommandAnswer run_notification_command(DesktopNotifier& notifier, std::string_view command,
                                       const CommandArgs& args);

}  // namespace tessarin::platform
