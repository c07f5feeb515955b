// Quotes a marker text for the boot status detail: between double quotes, with backslash,
// quote, tab, CR, LF and NUL escaped as \\ \" \t \r \n \0, and every character that does not
// print (controls, format characters, separators other than the space, private-use and
// unassigned code points, combining marks) as \u{hex}.
#pragma once

#include <string>
#include <string_view>

namespace tessarin::lifecycle {

// `text` must be valid UTF-8 (markers are checked when read).
std::string quote_marker(std::string_view text);

}  // namespace tessarin::lifecycle
