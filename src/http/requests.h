// Request record of the REST bridge.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tessarin::http {

struct ApiHttpRequest {
  std::string method;
  std::string url;
  std::optional<std::vector<std::pair<std::string, std::string>>> headers;  // absent: none
  std::optional<std::string> body;                                          // absent or null: none
  static constexpr std::string_view kTypeName = "ApiHttpRequest";
  template <typename F>
  static void fields(F&& field, ApiHttpRequest& r) {
    field("method", r.method);
    field("url", r.url);
    field("headers", r.headers);
    field("body", r.body);
  }
};

}  // namespace tessarin::http
