// Accelerators in the host's notation ("CmdOrCtrl+Shift+O") as the key lists a dbusmenu
// shortcut carries ({"Control", "Shift", "O"}).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tessarin::platform {

std::vector<std::string> dbusmenu_shortcut_keys(std::string_view accelerator);

}  // namespace tessarin::platform
