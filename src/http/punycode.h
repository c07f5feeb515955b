// Punycode (RFC 3492) for the A-labels of international domain names.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tessarin::http {

// The Punycode form of the code points (without the "xn--" prefix); nullopt on overflow.
std::optional<std::string> punycode_encode(std::u32string_view input);
// The code points of a Punycode text (without the "xn--" prefix); nullopt when it is invalid.
std::optional<std::u32string> punycode_decode(std::string_view input);

}  // namespace tessarin::http
