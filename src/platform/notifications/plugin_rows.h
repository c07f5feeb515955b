// The notification plugin's rows of the bridge contract (common/command_row.h), run on the main
// thread on a DesktopNotifier. The plugin's other commands (channels, listeners, action types,
// batches, pending and active lists) have no counterpart on this desktop and no row: they answer
// "not supported: " + the command.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "common/command_binding.h"
#include "common/command_row.h"
#include "common/record_fields.h"
#include "platform/notifications/desktop_notifier.h"

namespace tessarin::platform {

// The texts of a notification.
struct NotificationOptions {
  std::optional<std::string> title;
  std::optional<std::string> body;
  TESSARIN_RECORD_FIELDS(NotificationOptions, (title, "title"), (body, "body"));
};

// The argument of "notify" and "show": the texts under `options`, or the argument object itself
// when it has no `options`.
struct NotificationArg {
  static constexpr std::string_view kKey = "options";
  using Type = NotificationOptions;
  static Result<NotificationOptions> read(const CommandArgs& args);
};

// The permission as the page names it: "granted", "denied" or "prompt".
Result<std::string> notification_permission_state(DesktopNotifier& notifier);
Result<std::string> notification_request_permission(DesktopNotifier& notifier);
// Shows the texts; a missing one is empty.
Status notification_show(DesktopNotifier& notifier, const NotificationOptions& options);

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
    bound<DesktopNotifier, &plugin_notifier, &notification_show, NotificationArg>(
        "plugin:notification|notify", RunMode::kSyncOnMain),
    bound<DesktopNotifier, &plugin_notifier, &notification_show, NotificationArg>(
        "plugin:notification|show", RunMode::kSyncOnMain),
    bound<DesktopNotifier, &plugin_notifier, &DesktopNotifier::cancel_all>(
        "plugin:notification|cancel", RunMode::kSyncOnMain),
}};

}  // namespace tessarin::platform
