// Desktop notifications as the page reaches them: the host plugin "notification", whose
// commands the page calls as "plugin:notification|<command>" (permission query and request,
// show, cancel, ...; the command names are manifest::notification_plugin_commands()).
#pragma once

#include <memory>

#include "common/app_handle.h"
#include "platform/host/host_plugin.h"

namespace tessarin::platform {

class NotificationService : public HostPlugin {
 public:
  static constexpr std::string_view kPluginName = "notification";
  std::string_view name() const final { return kPluginName; }
};

// The desktop's notification service. `app` outlives the service.
std::unique_ptr<NotificationService> make_notification_service(AppHandle& app);

}  // namespace tessarin::platform
