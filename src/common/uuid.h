// Random (version 4) UUIDs in their text form.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace tessarin {

// The lower-case, hyphenated text (36 characters) of the version 4 UUID made from 16 random
// bytes: the version and variant bits are set here, the other 122 bits are the caller's.
std::string uuid_v4_text(std::array<std::uint8_t, 16> random);

}  // namespace tessarin
