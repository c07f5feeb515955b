// UTF-8 helpers shared by the URL parser and the HTTP commands.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/utf8.h"

namespace tessarin::url {

// is_valid_utf8 and utf8_lossy (common/utf8.h), under the names the HTTP code uses.
using ::tessarin::is_valid_utf8;
using ::tessarin::utf8_lossy;

// Decodes one scalar value of valid UTF-8 at `pos`, advancing `pos` (inline: the preview texts
// call it for every character of a value).
inline char32_t next_code_point(std::string_view text, std::size_t& pos) {
  const auto b = [&](std::size_t i) {
    return static_cast<char32_t>(static_cast<unsigned char>(text[i]));
  };
  const char32_t lead = b(pos);
  if (lead < 0x80) {
    pos += 1;
    return lead;
  }
  if (lead < 0xE0 && pos + 1 < text.size()) {
    const char32_t cp = ((lead & 0x1F) << 6) | (b(pos + 1) & 0x3F);
    pos += 2;
    return cp;
  }
  if (lead < 0xF0 && pos + 2 < text.size()) {
    const char32_t cp = ((lead & 0x0F) << 12) | ((b(pos + 1) & 0x3F) << 6) | (b(pos + 2) & 0x3F);
    pos += 3;
    return cp;
  }
  if (pos + 3 < text.size()) {
    const char32_t cp = ((lead & 0x07) << 18) | ((b(pos + 1) & 0x3F) << 12) |
                        ((b(pos + 2) & 0x3F) << 6) | (b(pos + 3) & 0x3F);
    pos += 4;
    return cp;
  }
  pos = text.size();
  return 0xFFFD;
}

void append_utf8(std::string& out, char32_t code_point);

// Unicode White_Space property.
inline bool is_unicode_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Removes Unicode white space from both ends of valid UTF-8 text.
std::string_view trim_unicode_white_space(std::string_view text);

}  // namespace tessarin::url
