/*
 * Runs the page's notification commands on a DesktopNotifier. run_notification_command looks the
 * command up in the row table, and the rows use the argument reader and the small functions here
 * to turn the page's JSON into notifier calls and the results into page texts.
 */
#include "platform/notifications/notification_commands.h"

#include <optional>
#include <string>
#include <string_view>

#include "common/json_read.h"
#include "platform/notifications/plugin_rows.h"

namespace tessarin::platform {

Result<NotificationOptions> NotificationArg::read(const CommandArgs& args) {
  const json::Value* options = args.payload.is_object() ? args.payload.find("options") : nullptr;
  const json::Value& object = options != nullptr ? *options : args.payload;
  // The key the error names: "options" when that member is present but not an object, "title" when
  // the payload itself is not an object.
  const char* key = options != nullptr ? "options" : "title";
  if (!object.is_object()) {
    return fail(invalid_args(args.command, key, "expected a notification with a title and a body"));
  }
  NotificationOptions texts;
  for (const char* field : {"title", "body"}) {
    const json::Value* value = object.find(field);
    std::optional<std::string>& out = std::string_view(field) == "title" ? texts.title : texts.body;
    // A missing or null text stays unset and is later shown as empty; another non-string value is
    // an error.
    if (value == nullptr || value->is_null()) continue;
    if (value->kind != json::Value::Kind::kString) {
      return fail(invalid_args(args.command, field, json::invalid_type(*value, "a string")));
    }
    out = value->text;
  }
  return texts;
}

Result<std::string> notification_permission_state(DesktopNotifier& notifier) {
  TESSARIN_TRY_ASSIGN(auto permission, notifier.permission_state());
  return std::string(permission_text(permission));
}

Result<std::string> notification_request_permission(DesktopNotifier& notifier) {
  TESSARIN_TRY_ASSIGN(auto permission, notifier.request_permission());
  return std::string(permission_text(permission));
}

Status notification_show(DesktopNotifier& notifier, const NotificationOptions& options) {
  return notifier.show({options.title.value_or(""), options.body.value_or("")});
}

CommandAnswer run_notification_command(DesktopNotifier& notifier, std::string_view command,
                                       const CommandArgs& args) {
  for (const auto& row : kNotificationRows) {
    // Only the part after the bar is compared: "plugin:notification|show" matches the command
    // "show". A row name without a bar would be compared whole, since npos + 1 is 0.
    if (row.name.substr(row.name.find('|') + 1) == command) return row.run(notifier, args);
  }
  return fail("not supported: " + args.command);
}

}  // namespace tessarin::platform
