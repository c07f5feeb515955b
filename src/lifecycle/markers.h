// The two marker files in the application data folder: `lifecycle_v1` ("running" or "clean")
// and `lifecycle_ever_clean_v1` (exists once any run has shut down gracefully). Both are
// replaced atomically. Error texts are the resolver's or the system's I/O descriptions.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace tessarin::lifecycle {

inline constexpr const char* kLifecycleMarkerFile = "lifecycle_v1";
inline constexpr const char* kEverCleanMarkerFile = "lifecycle_ever_clean_v1";

// nullopt when `lifecycle_v1` cannot be queried (normally: it does not exist); otherwise its
// UTF-8 text with surrounding white space removed.
Result<std::optional<std::string>> read_lifecycle_marker();
Status write_lifecycle_marker(std::string_view text);
// `lifecycle_ever_clean_v1` exists as a regular file (links followed); any failure is false.
bool ever_clean_recorded();
// Writes "1" into `lifecycle_ever_clean_v1` unless it already exists as a regular file.
Status record_ever_clean();

// Removes Unicode white space from both ends of valid UTF-8 text.
std::string_view trim_unicode_space(std::string_view text);

}  // namespace tessarin::lifecycle
