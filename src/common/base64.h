// Standard base64 (RFC 4648 alphabet, "=" padding). Decoding is strict: padding required and
// canonical, no stray bits in the last character, nothing outside the alphabet.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/result.h"
#include "common/secure_bytes.h"

namespace tessarin {

std::string base64_encode(std::span<const std::uint8_t> bytes);
inline std::string base64_encode(std::string_view text) {
  return base64_encode(std::span<const std::uint8_t>(
      reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}
// nullopt when the text is not canonical standard base64.
std::optional<SecureBytes> base64_decode(std::string_view text);
// The same with the reason of a refusal ("Invalid symbol 33, offset 0.", "Invalid padding",
// "Invalid input length: 5", "Invalid last symbol 66, offset 43.").
Result<SecureBytes> base64_decode_checked(std::string_view text);

}  // namespace tessarin
