// Small text rules of HTTP: ASCII case folding (header names, methods, markup) and tokens.
#pragma once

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
