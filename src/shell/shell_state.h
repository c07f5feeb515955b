// The managed shell object: presence status, the tray's status items, the tray icon and the
// close-to-tray flag.
#pragma once

#include <atomic>

#include "common/named_mutex.h"

namespace tessarin::shell {

struct ShellState {
  NamedMutex status_mutex{"shell status mutex"};
  NamedMutex status_items_mutex{"shell status items mutex"};
  NamedMutex tray_mutex{"shell tray mutex"};
  std::atomic<bool> close_to_tray{false};
};

}  // namespace tessarin::shell
