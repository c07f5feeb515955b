// The HTML standard's named character references, sorted by name (byte order). A name ends
// with ";" except for the legacy forms that the standard also recognises without it.
#pragma once

#include <span>
#include <string_view>

namespace tessarin::http {

struct NamedReference {
  std::string_view name;  // without the leading "&"
  char32_t first;
  char32_t second;  // 0 when the reference stands for one code point
};

std::span<const NamedReference> named_references();

}  // namespace tessarin::http
