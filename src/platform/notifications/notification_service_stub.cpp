// Placeholder until the desktop notification service lands: every command answers
// "not implemented: plugin:notification|<command>".
#include "platform/notifications/notification_service.h"

namespace tessarin::platform {
namespace {

class StubNotificationService final : public NotificationService {
 public:
  void invoke(std::string_view /*command*/, const CommandArgs& args,
              PluginResponder respond) override {
    respond(fail("not implemented: " + args.command));
  }
};

}  // namespace

std::unique_ptr<NotificationService> make_notification_service(AppHandle& /*app*/) {
  return std::make_unique<StubNotificationService>();
}

}  // namespace tessarin::platform
