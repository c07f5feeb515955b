// UTF-8 checks for opened plaintexts and stored payloads (common/utf8.h on byte spans).
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace tessarin::crypto {

bool is_valid_utf8(std::span<const std::uint8_t> bytes);
// Valid UTF-8 comes back unchanged; every maximal ill-formed subsequence becomes one U+FFFD
// (the Unicode Standard's recommended substitution).
std::string utf8_lossy(std::span<const std::uint8_t> bytes);

}  // namespace tessarin::crypto
