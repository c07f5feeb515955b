// Percent-encoding as the WHATWG URL Standard defines it, plus the query-value encoder of the
// link previews.
#pragma once

#include <string>
#include <string_view>

namespace tessarin::url {

enum class EncodeSet { kC0Control, kFragment, kQuery, kSpecialQuery, kPath, kUserinfo };

namespace detail {
// Bit s of entry b: byte b belongs to set s.
struct EncodeTable {
  unsigned char bits[256];
};
constexpr EncodeTable build_encode_table() {
  EncodeTable t{};
  auto mark = [&t](int set, std::string_view chars) {
    for (char c : chars)
      t.bits[static_cast<unsigned char>(c)] |= static_cast<unsigned char>(1u << set);
  };
  for (int b = 0; b < 256; ++b) {
    if (b < 0x20 || b >= 0x7F) t.bits[b] = 0x3F;
  }
  mark(static_cast<int>(EncodeSet::kFragment), " \"<>`");
  mark(static_cast<int>(EncodeSet::kQuery), " \"#<>");
  mark(static_cast<int>(EncodeSet::kSpecialQuery), " \"#<>'");
  mark(static_cast<int>(EncodeSet::kPath), " \"#<>?^`{}");
  mark(static_cast<int>(EncodeSet::kUserinfo), " \"#<>?`{}/:;=@[\\]^|");
  return t;
}
inline constexpr EncodeTable kEncodeTable = build_encode_table();
}  // namespace detail

inline bool in_encode_set(unsigned char byte, EncodeSet set) {
  return (detail::kEncodeTable.bits[byte] >> static_cast<int>(set)) & 1u;
}

// Appends the byte, percent-encoded when it belongs to the set (bytes of 0x80 and above
// always are).
inline void append_encoded(std::string& out, unsigned char byte, EncodeSet set) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  if (in_encode_set(byte, set)) {
    out += '%';
    out += kHex[byte >> 4];
    out += kHex[byte & 0x0F];
  } else {
    out += static_cast<char>(byte);
  }
}

void append_encoded(std::string& out, std::string_view bytes, EncodeSet set);

// "%" followed by two hex digits becomes that byte; everything else is kept.
std::string percent_decode(std::string_view text);

// Keeps A-Z, a-z, 0-9, "-", ".", "_" and "~"; every other byte becomes "%XX" (upper case).
std::string percent_encode_component(std::string_view text);

}  // namespace tessarin::url
