// The tray icon with its menu, and its two event handlers.
#pragma once

#include <optional>
#include <string_view>

#include "common/result.h"
#include "platform/tray/tray_icon.h"
#include "shell/shell_context.h"

namespace tessarin::shell {

// Builds the icon (id "tessarin-tray", tooltip "Tessarin") with the menu for the current
// status and keeps it and its status items in ShellState. `image` is the configured default
// window icon or else the embedded one; none fails with "tray icon unavailable". The context's
// objects must outlive the tray (they are the managed objects).
Status build_tray(const ShellContext& context, platform::TrayProvider& provider,
                  std::optional<platform::TrayImage> image);

void on_tray_menu_event(const ShellContext& context, std::string_view entry_id);
void on_tray_icon_event(const ShellContext& context, const platform::TrayIconEvent& event);

}  // namespace tessarin::shell
