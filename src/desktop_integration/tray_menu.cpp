/*
 * Builds the tray menu as a tree of entries and maps a chosen entry's id back to a presence
 * status. Both directions share one prefix and one status list, so an id built here always reads
 * back as the status it came from.
 */
#include "desktop_integration/tray_menu.h"

namespace tessarin::desktop_integration {
namespace {

using platform::TrayMenuEntry;
using Kind = TrayMenuEntry::Kind;

TrayMenuEntry item(std::string id, std::string text, std::string accelerator = {}) {
  TrayMenuEntry entry;
  entry.kind = Kind::kItem;
  entry.id = std::move(id);
  entry.text = std::move(text);
  entry.accelerator = std::move(accelerator);
  return entry;
}

TrayMenuEntry separator() {
  TrayMenuEntry entry;
  entry.kind = Kind::kSeparator;
  return entry;
}

}  // namespace

std::vector<TrayMenuEntry> tray_menu(std::string_view status) {
  TrayMenuEntry submenu;
  submenu.kind = Kind::kSubmenu;
  submenu.text = "Set status";
  for (std::string_view name : kPresenceStatuses) {
    TrayMenuEntry check;
    check.kind = Kind::kCheckItem;
    check.id = std::string(kStatusItemPrefix) + std::string(name);
    check.text = std::string(name);
    // A status outside the list leaves all four items unchecked.
    check.checked = name == status;
    submenu.children.push_back(std::move(check));
  }
  std::vector<TrayMenuEntry> menu;
  // on_tray_menu_event compares the ids "show", "hide" and "quit" literally, so change them in
  // both places.
  menu.push_back(item("show", "Show Tessarin", "CmdOrCtrl+Shift+O"));
  menu.push_back(item("hide", "Hide"));
  menu.push_back(separator());
  menu.push_back(std::move(submenu));
  menu.push_back(separator());
  menu.push_back(item("quit", "Quit Tessarin"));
  return menu;
}

std::optional<std::string> status_of_menu_id(std::string_view id) {
  if (!id.starts_with(kStatusItemPrefix)) return std::nullopt;
  // "status-busy" leaves "busy", which is listed; "status-" leaves an empty name, which matches
  // nothing.
  std::string_view name = id.substr(kStatusItemPrefix.size());
  for (std::string_view known : kPresenceStatuses) {
    if (name == known) return std::string(known);
  }
  return std::nullopt;
}

}  // namespace tessarin::desktop_integration
