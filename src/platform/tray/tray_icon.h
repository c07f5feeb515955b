// The system tray as the host sees it: an icon with an id, a tooltip, an image and a context
// menu, reporting menu choices by entry id and icon clicks as events. The Linux implementation
// is a StatusNotifierItem on the session bus with a dbusmenu menu.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "common/rgba_image.h"

namespace tessarin::platform {

struct TrayMenuEntry {
  enum class Kind { kItem, kCheckItem, kSeparator, kSubmenu };
  Kind kind = Kind::kItem;
  std::string id;  // reported when chosen; empty for separators and submenus
  std::string text;
  std::string accelerator;  // the host's notation, e.g. "CmdOrCtrl+Shift+O"; empty for none
  bool enabled = true;
  bool checked = false;                 // check items only
  std::vector<TrayMenuEntry> children;  // submenus only
};

using TrayImage = RgbaImage;

struct TrayIconEvent {
  enum class Kind { kClick, kDoubleClick, kEnter, kMove, kLeave };
  enum class Button { kLeft, kRight, kMiddle };
  enum class ButtonState { kUp, kDown };
  Kind kind = Kind::kClick;
  Button button = Button::kLeft;
  ButtonState state = ButtonState::kUp;
};

struct TrayDescription {
  std::string id;
  std::string tooltip;
  TrayImage image;
  std::vector<TrayMenuEntry> menu;
  // Both run on the thread that runs the main loop.
  std::function<void(std::string_view entry_id)> on_menu;
  std::function<void(const TrayIconEvent&)> on_icon;
};

// A check item of a built menu; its check mark can be changed later.
class TrayCheckItem {
 public:
  virtual ~TrayCheckItem() = default;
  virtual std::string_view id() const = 0;
  virtual Status set_checked(bool checked) = 0;
};

// Shown for as long as the object lives.
class TrayIcon {
 public:
  virtual ~TrayIcon() = default;
  // The check item with that id, or nullptr.
  virtual std::shared_ptr<TrayCheckItem> check_item(std::string_view id) = 0;
  // True while a tray host shows the icon, so that the user can reach the program through it.
  // Call on the thread that runs the main loop.
  virtual bool shown_by_host() const = 0;
};

class TrayProvider {
 public:
  virtual ~TrayProvider() = default;
  virtual Result<std::unique_ptr<TrayIcon>> create(TrayDescription description) = 0;
};

}  // namespace tessarin::platform
