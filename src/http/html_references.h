// HTML character references as a browser decodes them: decimal, hexadecimal and every named
// reference of the HTML standard, in the text of an element or in an attribute's value.
#pragma once

#include <string>
#include <string_view>

namespace tessarin::http {

enum class ReferencePlace {
  kText,       // the text of an element (the title element)
  kAttribute,  // an attribute value (a meta tag's content)
};

// The text (UTF-8) with every character reference replaced by what it stands for; an
// ampersand that starts no reference stays as written. A named reference without its ";" is
// decoded only where the standard allows it (in an attribute not when "=" or a letter or digit
// follows), and numeric references follow the standard's repairs: 0, surrogates and values
// beyond U+10FFFF become U+FFFD, and 0x80 to 0x9F are read as windows-1252.
std::string decode_html_entities(std::string_view text,
                                 ReferencePlace place = ReferencePlace::kText);

}  // namespace tessarin::http
