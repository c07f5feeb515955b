/*
 * Percent-encodes and decodes URL text byte by byte. Decoding has no error result, since a
 * malformed escape passes through unchanged, but what it returns may be invalid UTF-8.
 */
#include "url/percent_encoding.h"

namespace tessarin::url {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

void append_encoded(std::string& out, std::string_view bytes, EncodeSet set) {
  std::size_t i = 0;
  const std::size_t n = bytes.size();
  while (i < n) {
    // The run of bytes outside the set is copied whole, and the byte that ends it goes to the
    // single-byte overload: with kPath, "a b" gives "a", "%20", "b".
    std::size_t j = i;
    while (j < n && !in_encode_set(static_cast<unsigned char>(bytes[j]), set)) ++j;
    out.append(bytes.data() + i, j - i);
    if (j == n) break;
    append_encoded(out, static_cast<unsigned char>(bytes[j]), set);
    i = j + 1;
  }
}

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The length test comes first so that a cut-off "%4" at the end is kept and nothing past the
    // text is read.
    if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
        hex_value(text[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      // The decoded byte is not scanned again: "%2541" gives "%41", not "A".
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string percent_encode_component(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() * 3);
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '.' || c == '_' || c == '~';
    if (keep) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    }
  }
  return out;
}

}  // namespace tessarin::url
