/*
 * Turns 16 random bytes into version 4 UUID text, working on its own copy.
 */
#include "common/uuid.h"

namespace tessarin {

std::string uuid_v4_text(std::array<std::uint8_t, 16> random) {
  random[6] = static_cast<std::uint8_t>((random[6] & 0x0F) | 0x40);
  random[8] = static_cast<std::uint8_t>((random[8] & 0x3F) | 0x80);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < random.size(); ++i) {
    // Hyphens before bytes 4, 6, 8 and 10 give groups of 8-4-4-4-12 digits.
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    out.push_back(kHex[random[i] >> 4]);
    out.push_back(kHex[random[i] & 0x0F]);
  }
  return out;
}

}  // namespace tessarin
