// A decoded image: 8-bit RGBA pixels, row by row without padding.
#pragma once

#include <cstdint>
#include <vector>

namespace tessarin {

struct RgbaImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;  // width * height * 4 bytes

  bool well_formed() const {
    return width > 0 && height > 0 && rgba.size() == std::size_t{width} * height * 4;
  }
};

}  // namespace tessarin
