// The tray on the Linux desktop: a StatusNotifierItem on the session bus (registered with the
// org.kde.StatusNotifierWatcher whenever one is present) with its menu exported as
// com.canonical.dbusmenu. Create and use it on the thread that runs the default main context.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "platform/tray/tray_icon.h"

namespace tessarin::platform {

std::unique_ptr<TrayProvider> make_system_tray_provider();

// Decodes a PNG file (gdk-pixbuf) into RGBA pixels for the tray icon.
Result<TrayImage> decode_png_image(std::span<const std::uint8_t> png);

}  // namespace tessarin::platform
