// HTML character references as a browser decodes them: decimal, hexadecimal and every named
// reference of the HTML standard, in the text of an element or in an attribute's value.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tessarin::http {

enum class ReferencePlace {
  kText,       // the text of an element (the title element)
  kAttribute,  // an attribute value (a meta tag's content)
};

struct CharacterReference {
  char32_t first;
  char32_t second;     // 0 when the reference stands for one code point
  std::size_t length;  // in bytes, from its "&" on
};

// The parts of read_character_reference (reference_index.h), read inline: a page may hold a
// reference every few bytes.
namespace references_detail {

inline bool is_ascii_alphanumeric(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

inline int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// What the numeric character reference's value stands for.
inline char32_t numeric_reference_value(std::uint32_t value) {
  // The windows-1252 reading of 0x80 to 0x9F; 0 where the byte stays as it is.
  static constexpr std::array<char16_t, 32> kWindows1252 = {
      0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
  if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0xFFFD;
  if (value >= 0x80 && value <= 0x9F && kWindows1252[value - 0x80] != 0) {
    return kWindows1252[value - 0x80];
  }
  return value;
}

// A numeric reference at `pos` ("&#"); nullopt when no digit follows.
inline std::optional<CharacterReference> numeric_reference(std::string_view text, std::size_t pos) {
  std::size_t at = pos + 2;
  const bool hex = at < text.size() && (text[at] == 'x' || text[at] == 'X');
  if (hex) ++at;
  const std::size_t digits_begin = at;
  std::uint32_t value = 0;
  for (; at < text.size(); ++at) {
    const int digit =
        hex ? hex_value(text[at]) : (text[at] >= '0' && text[at] <= '9' ? text[at] - '0' : -1);
    if (digit < 0) break;
    // Past U+10FFFF the value only has to stay past it.
    value = value > 0x10FFFF ? value : value * (hex ? 16 : 10) + static_cast<std::uint32_t>(digit);
  }
  if (at == digits_begin) return std::nullopt;
  if (at < text.size() && text[at] == ';') ++at;
  return CharacterReference{numeric_reference_value(value), 0, at - pos};
}

}  // namespace references_detail

// The text (UTF-8) with every character reference replaced by what it stands for; an
// ampersand that starts no reference stays as written. A named reference without its ";" is
// decoded only where the standard allows it (in an attribute not when "=" or a letter or digit
// follows), and numeric references follow the standard's repairs: 0, surrogates and values
// beyond U+10FFFF become U+FFFD, and 0x80 to 0x9F are read as windows-1252.
std::string decode_html_entities(std::string_view text,
                                 ReferencePlace place = ReferencePlace::kText);

}  // namespace tessarin::http
