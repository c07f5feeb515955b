/*
 * Creates the tray icon and turns its menu and click events into window actions, status changes or
 * a graceful shutdown. build_tray gives the provider callbacks holding their own context, then
 * stores the check items and the icon in DesktopState, each under its own mutex. A chosen status
 * is stored first, then mirrored in the check marks and emitted as an event.
 */
#include "desktop_integration/tray.h"

#include <string>

#include "desktop_integration/main_window.h"
#include "desktop_integration/tray_menu.h"
#include "lifecycle/graceful_shutdown.h"

namespace tessarin::desktop_integration {
namespace {

void choose_status(const DesktopContext& context, const std::string& status) {
  {
    NamedLock lock(context.desktop.status_mutex);
    context.desktop.status = status;
  }
  NamedLock lock(context.desktop.status_items_mutex);
  std::string chosen_id = std::string(kStatusItemPrefix) + status;
  // Each item is set, not just the chosen one, so the previous choice loses its mark: "away"
  // checks "status-away" and unchecks the other three.
  for (const auto& item : context.desktop.status_items) {
    (void)item->set_checked(item->id() == chosen_id);
  }
  json::Ordered payload = json::Ordered::object();
  payload["status"] = status;
  (void)context.app.emit(kTrayStatusEvent, payload);
}

}  // namespace

Status build_tray(const DesktopContext& context, platform::TrayProvider& provider,
                  std::optional<platform::TrayImage> image) {
  std::string status;
  {
    // Copied out so that the lock is not held while the provider builds the icon.
    NamedLock lock(context.desktop.status_mutex);
    status = context.desktop.status;
  }
  if (!image.has_value() || !image->well_formed()) {
    return fail("tray icon unavailable");
  }
  platform::TrayDescription description;
  description.id = kTrayId;
  description.tooltip = kTrayTooltip;
  description.image = std::move(*image);
  description.menu = tray_menu(status);
  // The callbacks outlive this call, so they capture a copy of the context; its members are
  // references, so the managed objects themselves are not copied.
  DesktopContext captured = context;
  description.on_menu = [captured](std::string_view id) { on_tray_menu_event(captured, id); };
  description.on_icon = [captured](const platform::TrayIconEvent& event) {
    on_tray_icon_event(captured, event);
  };
  TESSARIN_TRY_ASSIGN(auto icon, provider.create(std::move(description)));

  // Collected locally first: a missing item returns before DesktopState is touched.
  std::vector<std::shared_ptr<platform::TrayCheckItem>> items;
  for (std::string_view name : kPresenceStatuses) {
    auto item = icon->check_item(std::string(kStatusItemPrefix) + std::string(name));
    if (item == nullptr) return fail("tray menu lacks the status item " + std::string(name));
    items.push_back(std::move(item));
  }
  {
    NamedLock lock(context.desktop.status_items_mutex);
    context.desktop.status_items = std::move(items);
  }
  NamedLock lock(context.desktop.tray_mutex);
  context.desktop.tray = std::move(icon);
  return {};
}

void on_tray_menu_event(const DesktopContext& context, std::string_view entry_id) {
  if (entry_id == "show") {
    show_main_window(context.app);
  } else if (entry_id == "hide") {
    hide_main_window(context.app);
  } else if (entry_id == "quit") {
    lifecycle::graceful_shutdown(context.lifecycle, context.crypto, context.app);
  } else if (auto status = status_of_menu_id(entry_id)) {
    choose_status(context, *status);
  }
}

void on_tray_icon_event(const DesktopContext& context, const platform::TrayIconEvent& event) {
  using Event = platform::TrayIconEvent;
  // Acting only on the left button's release makes one press and release toggle the window once,
  // not twice.
  if (event.kind != Event::Kind::kClick || event.button != Event::Button::kLeft ||
      event.state != Event::ButtonState::kUp) {
    return;
  }
  toggle_main_window(context.app);
}

}  // namespace tessarin::desktop_integration
