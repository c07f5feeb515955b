// Native diagnostics on standard error: "[tessarin] message" or "[tessarin:category] message".
// A missing standard error never fails the caller.
#pragma once

#include <string_view>

namespace tessarin {

void log_line(std::string_view message);
void log_line(std::string_view category, std::string_view message);

}  // namespace tessarin
