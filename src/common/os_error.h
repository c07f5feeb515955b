// The operating system's text for a failure, the way the program's messages write it:
// "<description> (os error <number>)".
#pragma once

#include <cstring>
#include <string>
#include <system_error>

namespace tessarin {

// For an errno value.
inline std::string os_error_text(int err) {
  return std::strerror(err) + std::string(" (os error ") + std::to_string(err) + ")";
}

inline std::string os_error_text(const std::error_code& ec) {
  return ec.message() + " (os error " + std::to_string(ec.value()) + ")";
}

}  // namespace tessarin
