// The notification plugin of the GTK host, served by the desktop's notification server.
#include "platform/notifications/notification_commands.h"
#include "platform/notifications/notification_service.h"

namespace tessarin::platform {
namespace {

class DesktopNotificationService final : public NotificationService {
 public:
  void invoke(std::string_view command, const CommandArgs& args, PluginResponder respond) override {
    respond(run_notification_command(*notifier_, command, args));
  }

 private:
  std::unique_ptr<DesktopNotifier> notifier_ = make_desktop_notifier();
};

}  // namespace

std::unique_ptr<NotificationService> make_notification_service(AppHandle& /*app*/) {
  return std::make_unique<DesktopNotificationService>();
}

}  // namespace tessarin::platform
