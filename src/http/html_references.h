// HTML character references as a browser decodes them: decimal, hexadecimal and every named
// reference of the HTML standard, in the text of an element or in an attribute's value.
#pragma once

#include <cstddef>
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

// The character reference that begins at text[pos] (an "&"), read as decode_html_entities
// reads it; nullopt when that "&" begins none and stays as written.
std::optional<CharacterReference> read_character_reference(std::string_view text, std::size_t pos,
                                                           ReferencePlace place);

// The text (UTF-8) with every character reference replaced by what it stands for; an
// ampersand that starts no reference stays as written. A named reference without its ";" is
// decoded only where the standard allows it (in an attribute not when "=" or a letter or digit
// follows), and numeric references follow the standard's repairs: 0, surrogates and values
// beyond U+10FFFF become U+FFFD, and 0x80 to 0x9F are read as windows-1252.
std::string decode_html_entities(std::string_view text,
                                 ReferencePlace place = ReferencePlace::kText);

}  // namespace tessarin::http
