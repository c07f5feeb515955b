// One HTTPS GET (libcurl): https only, also across redirects (at most 5), with connect and
// total time limits and a cap on the body size.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"

namespace tessarin::platform {

struct FetchLimits {
  std::chrono::seconds connect_timeout{15};
  std::chrono::seconds total_timeout{60};
  std::size_t max_bytes = 1 << 20;
  std::optional<std::filesystem::path> ca_file;
};

struct FetchResponse {
  long status = 0;
  std::vector<std::uint8_t> body;
};

// Errors are curl's description of the failure.
Result<FetchResponse> https_get(const std::string& url, const FetchLimits& limits);

}  // namespace tessarin::platform
