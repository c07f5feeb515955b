// Lifecycle lines: "[tessarin:lifecycle] message" on standard error, and the same message sent
// to every page as the "tessarin-debug-log" event {level, category, message}.
#pragma once

#include <string_view>

#include "common/app_handle.h"

namespace tessarin::lifecycle {

inline constexpr const char* kDebugLogEvent = "tessarin-debug-log";

Status emit_debug_log(AppHandle& app, std::string_view level, std::string_view category,
                      std::string_view message);
// Level "info"; a failed event is ignored.
void log_lifecycle(AppHandle& app, std::string_view message);
// Level "error"; a failed event is ignored.
void log_lifecycle_error(AppHandle& app, std::string_view message);

}  // namespace tessarin::lifecycle
