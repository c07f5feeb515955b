/*
 * Splits an accelerator at its plus signs, renames each part that a plus follows as a modifier,
 * and keeps the final key as written.
 */
#include "platform/tray/accelerator.h"

#include <algorithm>
#include <cctype>

namespace tessarin::platform {
namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

std::string modifier_name(std::string_view token) {
  std::string key = lower(token);
  if (key == "cmdorctrl" || key == "commandorcontrol" || key == "ctrl" || key == "control")
    return "Control";
  if (key == "shift") return "Shift";
  if (key == "alt" || key == "option") return "Alt";
  if (key == "super" || key == "meta" || key == "cmd" || key == "command") return "Super";
  // An unknown modifier passes through with its case unchanged.
  return std::string(token);
}

}  // namespace

std::vector<std::string> dbusmenu_shortcut_keys(std::string_view accelerator) {
  std::vector<std::string> keys;
  while (!accelerator.empty()) {
    // Searching from index 1 lets a plus sign be the key itself: "Ctrl++" yields "Ctrl", then the
    // rest "+" holds no further separator and becomes the last key, giving {"Control", "+"}.
    std::size_t plus = accelerator.find('+', 1);
    std::string_view token = accelerator.substr(0, plus);
    keys.push_back(plus == std::string_view::npos ? std::string(token) : modifier_name(token));
    if (plus == std::string_view::npos) break;
    accelerator.remove_prefix(plus + 1);
  }
  return keys;
}

}  // namespace tessarin::platform
