// Which plugin commands a window may call, decided by the context's permission grants.
#pragma once

#include <span>
#include <string_view>

#include "manifest/app_manifest.h"

namespace tessarin::manifest {

// The commands of the notification plugin and of the self-updater plugin, as the page names
// them after "plugin:<plugin>|".
std::span<const std::string_view> notification_plugin_commands();
std::span<const std::string_view> updater_plugin_commands();

// The nine sets that the core default set "core:default" stands for.
std::span<const std::string_view> core_default_sets();

// The permission sets the grant of window "main" holds: "core:default", "notification:default",
// "updater:default".
std::vector<std::string> main_window_permissions();

// A glob over window labels: "*" matches any run of characters, "?" one character.
bool label_matches(std::string_view glob, std::string_view label);

// True when a grant that matches `window_label` holds a permission set that allows `command`
// of `plugin` ("notification" or "updater"; the default set of each allows all its commands).
bool plugin_command_allowed(std::span<const PermissionGrant> grants, std::string_view window_label,
                            std::string_view plugin, std::string_view command);

}  // namespace tessarin::manifest
