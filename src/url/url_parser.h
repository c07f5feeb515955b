// The URL check of every command that takes an address, and the WHATWG URL Standard's basic
// parser beneath it.
#pragma once

#include <string_view>

#include "common/result.h"
#include "url/parsed_url.h"

namespace tessarin::url {

// Parses `input` as a URL, relative to `base` when one is given. The error is the parser's
// description of the failure ("relative URL without a base", "empty host", ...).
Result<ParsedUrl> parse_url(std::string_view input, const ParsedUrl* base = nullptr);

// Resolves a reference against a base URL.
inline Result<ParsedUrl> resolve_url(const ParsedUrl& base, std::string_view reference) {
  return parse_url(reference, &base);
}

// An absolute http or https URL, or "invalid url: " + description, or
// "scheme not allowed: " + the scheme.
Result<ParsedUrl> parse_http_url(std::string_view input);

}  // namespace tessarin::url
