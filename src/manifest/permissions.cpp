/*
 * Decides whether a window may call a plugin command. A grant applies when its glob matches the
 * window label, and its permission sets are then turned into command lists that are searched for
 * the exact name. Access is denied unless some grant lists the command; there are no deny rules,
 * so the order of grants does not matter.
 */
#include "manifest/permissions.h"

#include <algorithm>
#include <array>
#include <string>

namespace tessarin::manifest {
namespace {

constexpr std::array<std::string_view, 16> kNotificationCommands = {
    "batch",
    "cancel",
    "check_permissions",
    "create_channel",
    "delete_channel",
    "get_active",
    "get_pending",
    "is_permission_granted",
    "list_channels",
    "notify",
    "permission_state",
    "register_action_types",
    "register_listener",
    "remove_active",
    "request_permission",
    "show",
};

constexpr std::array<std::string_view, 4> kUpdaterCommands = {"check", "download", "install",
                                                              "download_and_install"};

constexpr std::array<std::string_view, 9> kCoreDefaultSets = {
    "core:path:default",      "core:event:default", "core:window:default",
    "core:webview:default",   "core:app:default",   "core:image:default",
    "core:resources:default", "core:menu:default",  "core:tray:default",
};

// The commands a permission set allows, for the plugin sets; the core sets allow none of the
// plugin commands.
std::span<const std::string_view> commands_of_set(std::string_view set, std::string_view plugin) {
  // Both the plugin and the set must match, so "updater:default" gives nothing to the notification
  // plugin. A new plugin set allows no commands until it has a branch here. The spans refer to
  // constant arrays and stay valid for the whole run.
  if (plugin == "notification" && set == "notification:default") return kNotificationCommands;
  if (plugin == "updater" && set == "updater:default") return kUpdaterCommands;
  return {};
}

}  // namespace

std::span<const std::string_view> notification_plugin_commands() {
  return kNotificationCommands;
}
std::span<const std::string_view> updater_plugin_commands() {
  return kUpdaterCommands;
}

std::span<const std::string_view> core_default_sets() {
  return kCoreDefaultSets;
}

std::vector<std::string> main_window_permissions() {
  std::vector<std::string> sets;
  sets.emplace_back("core:default");
  sets.emplace_back("notification:default");
  sets.emplace_back("updater:default");
  return sets;
}

bool label_matches(std::string_view glob, std::string_view label) {
  // Iterative matcher with one backtrack point for the last "*".
  std::size_t g = 0, l = 0, star = std::string_view::npos, mark = 0;
  while (l < label.size()) {
    if (g < glob.size() && (glob[g] == '?' || glob[g] == label[l])) {
      ++g;
      ++l;
    } else if (g < glob.size() && glob[g] == '*') {
      // Remembers the star and first lets it stand for nothing; `mark` is where the text it covers
      // begins.
      star = g++;
      mark = l;
    } else if (star != std::string_view::npos) {
      // On a mismatch the latest star takes in one more byte and matching resumes after it. With
      // "ma*n" and "main", 'n' fails against 'i', so mark goes from 2 to 3 and 'n' then matches.
      g = star + 1;
      l = ++mark;
    } else {
      return false;
    }
  }
  while (g < glob.size() && glob[g] == '*') ++g;
  // The label is used up, so the match holds only if nothing but stars was left in the glob.
  return g == glob.size();
}

bool plugin_command_allowed(std::span<const PermissionGrant> grants, std::string_view window_label,
                            std::string_view plugin, std::string_view command) {
  for (const PermissionGrant& grant : grants) {
    if (!label_matches(grant.window_glob, window_label)) continue;
    for (const std::string& set : grant.permissions) {
      // Sets without plugin commands, such as "core:default", yield an empty span, and the search
      // moves on.
      auto allowed = commands_of_set(set, plugin);
      if (std::find(allowed.begin(), allowed.end(), command) != allowed.end()) return true;
    }
  }
  return false;
}

}  // namespace tessarin::manifest
