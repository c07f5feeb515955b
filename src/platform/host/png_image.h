// PNG decoding for window icons (gdk-pixbuf).
#pragma once

#include <cstdint>
#include <span>

#include "common/result.h"
#include "common/rgba_image.h"

namespace tessarin::platform {

// The image as 8-bit RGBA; the error is the decoder's text.
Result<RgbaImage> decode_png(std::span<const std::uint8_t> png);

}  // namespace tessarin::platform
