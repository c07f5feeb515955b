// The managed desktop object: presence status, the tray's status items, the tray icon and the
// close-to-tray flag.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "common/named_mutex.h"
#include "platform/tray/tray_icon.h"

namespace tessarin::desktop_integration {

struct DesktopState {
  NamedMutex status_mutex{"shell status mutex"};
  std::string status;  // empty or one of the presence statuses; guarded by status_mutex

  NamedMutex status_items_mutex{"shell status items mutex"};
  std::vector<std::shared_ptr<platform::TrayCheckItem>> status_items;  // in menu order

  NamedMutex tray_mutex{"shell tray mutex"};
  std::unique_ptr<platform::TrayIcon> tray;

  std::atomic<bool> close_to_tray{false};
};

}  // namespace tessarin::desktop_integration
