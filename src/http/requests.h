// Request record of the REST bridge.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/record_fields.h"

namespace tessarin::http {

struct ApiHttpRequest {
  std::string method;
  std::string url;
  std::optional<std::vector<std::pair<std::string, std::string>>> headers;  // absent: none
  std::optional<std::string> body;                                          // absent or null: none
  TESSARIN_RECORD_FIELDS(ApiHttpRequest, (method, "method"), (url, "url"), (headers, "headers"),
                         (body, "body"));
};

}  // namespace tessarin::http
