// Notifications through the desktop's notification server (libnotify). Use from the main
// thread; showing and closing are short synchronous calls to the server.
#pragma once

#include <memory>

#include "platform/notifications/notification_service.h"

namespace tessarin::platform {

std::unique_ptr<NotificationService> make_system_notification_service();

}  // namespace tessarin::platform
