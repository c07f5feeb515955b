// The tray icon with its menu, and its two event handlers.
#pragma once

#include <optional>
#include <string_view>

#include "common/result.h"
#include "desktop_integration/desktop_context.h"
#include "platform/tray/tray_icon.h"

namespace tessarin::desktop_integration {

// Builds the icon (id "tessarin-tray", tooltip "Tessarin") with the menu for the current
// status and keeps it and its status items in DesktopState. `image` is the configured default
// window icon or else the embedded one; none fails with "tray icon unavailable". The context's
// objects must outlive the tray (they are the managed objects).
Status build_tray(const DesktopContext& context, platform::TrayProvider& provider,
                  std::optional<platform::TrayImage> image);

void on_tray_menu_event(const DesktopContext& context, std::string_view entry_id);
void on_tray_icon_event(const DesktopContext& context, const platform::TrayIconEvent& event);

}  // namespace tessarin::desktop_integration
