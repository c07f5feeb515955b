// TEMPORARY STAND-IN: replaced at merge by the WHATWG URL parser.
#include "http/url_parser.h"

#include <cctype>

namespace tessarin::http {

Result<ParsedUrl> parse_http_url(std::string_view input) {
  while (!input.empty() && static_cast<unsigned char>(input.front()) <= 0x20)
    input.remove_prefix(1);
  while (!input.empty() && static_cast<unsigned char>(input.back()) <= 0x20) input.remove_suffix(1);
  std::size_t colon = input.find(':');
  bool has_scheme = colon != std::string_view::npos && colon > 0 &&
                    std::isalpha(static_cast<unsigned char>(input[0]));
  for (std::size_t i = 0; has_scheme && i < colon; ++i) {
    char c = input[i];
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.')
      has_scheme = false;
  }
  if (!has_scheme) return fail("invalid url: relative URL without a base");
  std::string scheme;
  for (char c : input.substr(0, colon))
    scheme += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::string_view rest = input.substr(colon + 1);
  if (scheme != "http" && scheme != "https") return fail("scheme not allowed: " + scheme);
  while (!rest.empty() && (rest.front() == '/' || rest.front() == '\\')) rest.remove_prefix(1);
  std::size_t host_end = rest.find_first_of("/?#\\");
  std::string_view authority = rest.substr(0, host_end);
  std::string_view tail =
      host_end == std::string_view::npos ? std::string_view{} : rest.substr(host_end);
  std::size_t at = authority.rfind('@');
  std::string_view host = at == std::string_view::npos ? authority : authority.substr(at + 1);
  if (host.empty()) return fail("invalid url: empty host");
  std::string out = "//";
  if (at != std::string_view::npos) out += std::string(authority.substr(0, at + 1));
  for (char c : host) out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (tail.empty() || tail.front() != '/') out += "/";
  out += std::string(tail);
  return ParsedUrl(scheme, out);
}

}  // namespace tessarin::http
