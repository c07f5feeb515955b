// UTF-8 checks shared by the subsystems: validity, and the lossy decoding that replaces every
// maximal invalid subpart by one U+FFFD (the Unicode Standard's recommended substitution, the
// one the WHATWG Encoding Standard's decoder makes).
#pragma once

#include <string>
#include <string_view>

namespace tessarin {

// True when the bytes are valid UTF-8.
bool is_valid_utf8(std::string_view bytes);

// Valid UTF-8 comes back unchanged; every maximal invalid subpart becomes one U+FFFD.
std::string utf8_lossy(std::string_view bytes);

}  // namespace tessarin
