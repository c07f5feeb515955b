// TEMPORARY STAND-IN, to be replaced at merge by the WHATWG URL parser of the HTTP bridge
// (same file, same declarations). It knows just enough for the link check of the shell: an
// absolute http or https URL with a lower-cased scheme and host and "/" for an empty path.
#pragma once

#include <string>
#include <string_view>

#include "common/result.h"

namespace tessarin::http {

class ParsedUrl {
 public:
  ParsedUrl(std::string scheme, std::string rest)
      : scheme_(std::move(scheme)), rest_(std::move(rest)) {}
  const std::string& scheme() const { return scheme_; }
  std::string serialization() const { return scheme_ + ":" + rest_; }

 private:
  std::string scheme_;
  std::string rest_;
};

// "invalid url: " + the parser's description, or "scheme not allowed: " + the scheme.
Result<ParsedUrl> parse_http_url(std::string_view input);

}  // namespace tessarin::http
