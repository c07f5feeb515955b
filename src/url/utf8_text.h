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

// Decodes one scalar value of valid UTF-8 at `pos`, advancing `pos`.
char32_t next_code_point(std::string_view text, std::size_t& pos);

void append_utf8(std::string& out, char32_t code_point);

// Unicode White_Space property.
bool is_unicode_white_space(char32_t code_point);

// Removes Unicode white space from both ends of valid UTF-8 text.
std::string_view trim_unicode_white_space(std::string_view text);

}  // namespace tessarin::url
