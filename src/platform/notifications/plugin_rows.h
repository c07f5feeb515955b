// The notification plugin's rows of the bridge contract (common/command_row.h), run on the main
// thread on a DesktopNotifier. The plugin's other commands (channels, listeners, action types,
// batches, pending and active lists) have no counterpart on this desktop and no row: they answer
// "not supported: " + the command.
#pragma once

#include <array>
#include <optional>
#include <string>

#include "common/command_row.h"
#include "common/record_fields.h"
#include "platform/notifications/desktop_notifier.h"

namespace tessarin::platform {

// The texts of a notification, sent as {options: {title, body}} (or as {title, body}).
struct NotificationOptions {
  std::optional<std::string> title;
  std::optional<std::string> body;
  TESSARIN_RECORD_FIELDS(NotificationOptions, (title, "title"), (body, "body"));
};

CommandAnswer notification_is_permission_granted(DesktopNotifier& notifier,
                                                 const CommandArgs& args);
CommandAnswer notification_permission_state(DesktopNotifier& notifier, const CommandArgs& args);
CommandAnswer notification_request_permission(DesktopNotifier& notifier, const CommandArgs& args);
CommandAnswer notification_show(DesktopNotifier& notifier, const CommandArgs& args);
CommandAnswer notification_cancel(DesktopNotifier& notifier, const CommandArgs& args);

inline constexpr std::array<CommandRow<DesktopNotifier>, 7> kNotificationRows{{
    {"plugin:notification|is_permission_granted", RunMode::kSyncOnMain, takes<>, answers<bool>,
     &notification_is_permission_granted},
    {"plugin:notification|permission_state", RunMode::kSyncOnMain, takes<>, answers<std::string>,
     &notification_permission_state},
    {"plugin:notification|check_permissions", RunMode::kSyncOnMain, takes<>, answers<std::string>,
     &notification_permission_state},
    {"plugin:notification|request_permission", RunMode::kSyncOnMain, takes<>, answers<std::string>,
     &notification_request_permission},
    {"plugin:notification|notify", RunMode::kSyncOnMain, takes<Arg<"options", NotificationOptions>>,
     answers<void>, &notification_show},
    {"plugin:notification|show", RunMode::kSyncOnMain, takes<Arg<"options", NotificationOptions>>,
     answers<void>, &notification_show},
    {"plugin:notification|cancel", RunMode::kSyncOnMain, takes<>, answers<void>,
     &notification_cancel},
}};

}  // namespace tessarin::platform
