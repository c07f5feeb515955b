// The tray menu, top to bottom: "Show Tessarin" (CmdOrCtrl+Shift+O), "Hide", a separator, the
// "Set status" submenu with one check item per presence status, a separator, "Quit Tessarin".
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/tray/tray_icon.h"

namespace tessarin::desktop_integration {

inline constexpr std::array<std::string_view, 4> kPresenceStatuses = {"available", "away", "busy",
                                                                      "invisible"};
inline constexpr std::string_view kStatusItemPrefix = "status-";
inline constexpr const char* kTrayId = "tessarin-tray";
inline constexpr const char* kTrayTooltip = "Tessarin";
inline constexpr const char* kTrayStatusEvent = "tessarin-tray-status";

// The menu with the check item of `status` checked (none when it is empty).
std::vector<platform::TrayMenuEntry> tray_menu(std::string_view status);
// The presence status named by a "status-NAME" entry id, compared exactly.
std::optional<std::string> status_of_menu_id(std::string_view id);

}  // namespace tessarin::desktop_integration
