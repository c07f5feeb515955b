// The notification plugin's rows of the bridge contract (common/command_row.h), run on the main
// thread on a DesktopNotifier. The plugin's other commands (channels, listeners, action types,
// batches, pending and active lists) have no counterpart on this desktop and no row: they answer
// "not supported: " + the command.
#pragma once

#include <array>
#include <optional>
#include <string>

#include "common/command_binding.h"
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

// The permission as the page names it: "granted", "denied" or "prompt".
Result<std::string> notification_permission_state(DesktopNotifier& notifier);
Result<std::string> notification_request_permission(DesktopNotifier& notifier);
// Reads the texts from `options`, or from the argument object itself when it has no `options`:
// more than one key per argument says, so the rows of "notify" and "show" read their own.
CommandAnswer notification_show(DesktopNotifier& notifier, const CommandArgs& args);

// The rows run on the plugin's notifier itself.
inline DesktopNotifier& plugin_notifier(DesktopNotifier& notifier) {
  return notifier;
}

inline constexpr std::array<CommandRow<DesktopNotifier>, 7> kNotificationRows{{
    bound<DesktopNotifier, &plugin_notifier, &DesktopNotifier::is_permission_granted>(
        "plugin:notification|is_permission_granted", RunMode::kSyncOnMain),
    bound<DesktopNotifier, &plugin_notifier, &notification_permission_state>(
        "plugin:notification|permission_state", RunMode::kSyncOnMain),
    bound<DesktopNotifier, &plugin_notifier, &notification_permission_state>(
        "plugin:notification|check_permissions", RunMode::kSyncOnMain),
    bound<DesktopNotifier, &plugin_notifier, &notification_request_permission>(
        "plugin:notification|request_permission", RunMode::kSyncOnMain),
    {"plugin:notification|notify", RunMode::kSyncOnMain, takes<Arg<"options", NotificationOptions>>,
     answers<void>, &notification_show},
    {"plugin:notification|show", RunMode::kSyncOnMain, takes<Arg<"options", NotificationOptions>>,
     answers<void>, &notification_show},
    bound<DesktopNotifier, &plugin_notifier, &DesktopNotifier::cancel_all>(
        "plugin:notification|cancel", RunMode::kSyncOnMain),
}};

}  // namespace tessarin::platform
