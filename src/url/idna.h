// Domain to ASCII for URL hosts: UTS #46 processing through ICU with the URL Standard's
// options (CheckBidi, CheckJoiners, non-transitional, no STD3 rules, no hyphen checks, no DNS
// length checks).
#pragma once

#include <string>
#include <string_view>

#include "common/result.h"

namespace tessarin::url {

// `domain` is valid UTF-8. Fails with the parser's description. The forbidden domain code
// points and the ends-in-a-number rule are the host parser's to check afterwards.
Result<std::string> domain_to_ascii(std::string_view domain);

}  // namespace tessarin::url
