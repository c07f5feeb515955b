// The tray on the Linux desktop: a StatusNotifierItem on the session bus (registered with the
// org.kde.StatusNotifierWatcher whenever one is present) with its menu exported as
// com.canonical.dbusmenu. Create and use it on the thread that runs the default main context.
#pragma once

#include <memory>

#include "platform/tray/tray_icon.h"

namespace tessarin::platform {

std::unique_ptr<TrayProvider> make_system_tray_provider();

}  // namespace tessarin::platform
