#include "platform/notifications/notification_commands.h"

#include "common/json_read.h"

namespace tessarin::platform {
namespace {

Result<Notification> read_notification(const CommandArgs& args) {
  const json::Value* options = args.payload.is_object() ? args.payload.find("options") : nullptr;
  const json::Value& object = options != nullptr ? *options : args.payload;
  const char* key = options != nullptr ? "options" : "title";
  if (!object.is_object()) {
    return fail(invalid_args(args.command, key, "expected a notification with a title and a body"));
  }
  Notification notification;
  for (const char* field : {"title", "body"}) {
    const json::Value* value = object.find(field);
    std::string& out = std::string_view(field) == "title" ? notification.title : notification.body;
    if (value == nullptr || value->is_null()) continue;
    if (value->kind != json::Value::Kind::kString) {
      return fail(invalid_args(args.command, field, json::invalid_type(*value, "a string")));
    }
    out = value->text;
  }
  return notification;
}

}  // namespace

CommandAnswer run_notification_command(DesktopNotifier& notifier, std::string_view command,
                                       const CommandArgs& args) {
  if (command == "is_permission_granted") {
    TESSARIN_TRY_ASSIGN(bool granted, notifier.is_permission_granted());
    return json::Ordered(granted);
  }
  if (command == "permission_state" || command == "check_permissions") {
    TESSARIN_TRY_ASSIGN(auto permission, notifier.permission_state());
    return json::Ordered(std::string(permission_text(permission)));
  }
  if (command == "request_permission") {
    TESSARIN_TRY_ASSIGN(auto permission, notifier.request_permission());
    return json::Ordered(std::string(permission_text(permission)));
  }
  if (command == "notify" || command == "show") {
    TESSARIN_TRY_ASSIGN(Notification notification, read_notification(args));
    TESSARIN_TRY_VOID(notifier.show(notification));
    return answer_null();
  }
  if (command == "cancel") {
    TESSARIN_TRY_VOID(notifier.cancel_all());
    return answer_null();
  }
  return fail("not supported: " + args.command);
}

}  // namespace tessarin::platform
