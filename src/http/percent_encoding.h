// Percent-encoding as the WHATWG URL Standard defines it, plus the query-value encoder of the
// link previews.
#pragma once

#include <string>
#include <string_view>

namespace tessarin::http {

enum class EncodeSet { kC0Control, kFragment, kQuery, kSpecialQuery, kPath, kUserinfo };

bool in_encode_set(unsigned char byte, EncodeSet set);

// Appends the byte, percent-encoded when it belongs to the set (bytes of 0x80 and above
// always are).
inline void append_encoded(std::string& out, unsigned char byte, EncodeSet set) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  if (in_encode_set(byte, set)) {
    out += '%';
    out += kHex[byte >> 4];
    out += kHex[byte & 0x0F];
  } else {
    out += static_cast<char>(byte);
  }
}

void append_encoded(std::string& out, std::string_view bytes, EncodeSet set);

// "%" followed by two hex digits becomes that byte; everything else is kept.
std::string percent_decode(std::string_view text);

// Keeps A-Z, a-z, 0-9, "-", ".", "_" and "~"; every other byte becomes "%XX" (upper case).
std::string percent_encode_component(std::string_view text);

}  // namespace tessarin::http
