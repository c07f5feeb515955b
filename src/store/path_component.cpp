#include "store/path_component.h"

namespace tessarin::store {
namespace {

bool kept(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
}

// Bytes a UTF-8 character takes, judged from its first byte. A byte that cannot start a
// character (a stray continuation byte) counts as one character of its own.
std::size_t utf8_length(unsigned char lead) {
  if (lead >= 0xF0 && lead <= 0xF7) return 4;
  if (lead >= 0xE0) return lead <= 0xEF ? 3 : 1;
  if (lead >= 0xC0) return 2;
  return 1;
}

}  // namespace

crypto::CryptoResult<std::string> sanitize_path_component(std::string_view component) {
  if (component.empty()) return fail(crypto::CryptoError::local_store("empty path component"));
  if (component.size() > kMaxPathComponentBytes) {
    return fail(crypto::CryptoError::local_store("path component too long"));
  }
  std::string out;
  out.reserve(component.size());
  for (std::size_t i = 0; i < component.size();) {
    auto c = static_cast<unsigned char>(component[i]);
    if (c < 0x80) {
      out += kept(c) ? static_cast<char>(c) : '_';
      ++i;
      continue;
    }
    // One "_" per character: skip the lead byte and the continuation bytes that follow it.
    std::size_t length = utf8_length(c);
    std::size_t j = i + 1;
    while (j < component.size() && j < i + length &&
           (static_cast<unsigned char>(component[j]) & 0xC0) == 0x80)
      ++j;
    out += '_';
    i = j;
  }
  return out;
}

}  // namespace tessarin::store
