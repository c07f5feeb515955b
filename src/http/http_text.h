// Small text rules of HTTP: ASCII case folding (header names, methods, markup) and tokens.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

namespace tessarin::http {

inline std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return out;
}

// The first `c` in `text` at or after `from` (npos when none). The bytes just after `from` are
// looked at in place before the C library's memchr takes over, so that a text holding `c` every
// few bytes does not cost one call per occurrence.
inline std::size_t find_byte(std::string_view text, char c, std::size_t from) {
  const std::size_t near = std::min(text.size(), from + 16);
  for (std::size_t at = from; at < near; ++at) {
    if (text[at] == c) return at;
  }
  if (near >= text.size()) return std::string_view::npos;
  const void* found = ::memchr(text.data() + near, c, text.size() - near);
  return found == nullptr ? std::string_view::npos
                          : static_cast<std::size_t>(static_cast<const char*>(found) - text.data());
}

// The first occurrence of `needle` (not empty) in `text` at or after `from`, npos when none.
// The places of its first byte are found with find_byte and compared in place, so a text dense
// in that byte costs a few steps per byte, not a call per place.
inline std::size_t find_bytes(std::string_view text, std::string_view needle, std::size_t from) {
  const std::size_t m = needle.size();
  if (from > text.size() || text.size() - from < m) return std::string_view::npos;
  const std::size_t last = text.size() - m;  // the last place it can begin
  for (std::size_t at = from;; ++at) {
    at = find_byte(text, needle[0], at);
    if (at == std::string_view::npos || at > last) return std::string_view::npos;
    std::size_t k = 1;
    while (k < m && text[at + k] == needle[k]) ++k;
    if (k == m) return at;
  }
}

// ASCII white space as HTML reads it: tab, line feed, form feed, carriage return and space.
inline bool is_ascii_white_space(char c) {
  return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

// A token character (RFC 9110): letters, digits and !#$%&'*+-.^_`|~
inline bool is_token_char(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

// A non-empty run of token characters: a method or a header name.
inline bool is_token(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (!is_token_char(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

}  // namespace tessarin::http
