// Domain to ASCII for URL hosts: UTS #46 processing (non-transitional, no hyphen checks,
// no DNS length checks) through libidn2, applied label by label.
#pragma once

#include <string>
#include <string_view>

#include "common/result.h"

namespace tessarin::http {

// `domain` is valid UTF-8. Fails with the parser's description.
Result<std::string> domain_to_ascii(std::string_view domain);

}  // namespace tessarin::http
