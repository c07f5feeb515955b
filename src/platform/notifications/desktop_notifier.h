// Desktop notifications as the page's notification plugin uses them: the permission query and
// request, showing {title, body}, and cancelling every notification shown so far. The Linux
// implementation talks to the desktop's notification server (libnotify); use it from the main
// thread, showing and closing are short synchronous calls to the server.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "common/result.h"

namespace tessarin::platform {

enum class NotificationPermission { kGranted, kDenied, kPrompt };

// "granted", "denied" or "prompt", as the page reads a permission state.
std::string_view permission_text(NotificationPermission permission);

struct Notification {
  std::string title;
  std::string body;  // plain text; shown literally, never as markup
};

class DesktopNotifier {
 public:
  virtual ~DesktopNotifier() = default;
  virtual Result<bool> is_permission_granted() = 0;
  virtual Result<NotificationPermission> permission_state() = 0;
  virtual Result<NotificationPermission> request_permission() = 0;
  virtual Status show(const Notification& notification) = 0;
  // Closes every notification this service has shown and that is still open.
  virtual Status cancel_all() = 0;
};

std::unique_ptr<DesktopNotifier> make_desktop_notifier();

}  // namespace tessarin::platform
