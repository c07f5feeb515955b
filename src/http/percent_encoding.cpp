/*
 * Decides byte by byte what must be escaped in a URL part, and converts between raw bytes and
 * "%XX" text. The sets sit in one table built at compile time, which append_encoded consults
 * through in_encode_set; percent_encode_component has its own keep list instead. No set holds "%",
 * so append_encoded leaves existing escapes alone, while percent_encode_component turns "%" into
 * "%25".
 */
#include "http/percent_encoding.h"

#include <array>

namespace tessarin::http {
namespace {

// Must match the number of EncodeSet enumerators, whose values index the rows.
constexpr std::size_t kSets = 6;

using SetTable = std::array<std::array<bool, 128>, kSets>;

constexpr SetTable build_tables() {
  SetTable t{};
  auto mark = [&t](std::size_t set, std::string_view chars) {
    for (char c : chars) t[set][static_cast<unsigned char>(c)] = true;
  };
  // Control bytes and 0x7F go into every set; kC0Control needs nothing more, so it has no mark
  // call below.
  for (std::size_t s = 0; s < kSets; ++s) {
    for (int c = 0; c < 0x20; ++c) t[s][c] = true;
    t[s][0x7F] = true;
  }
  constexpr auto fragment = static_cast<std::size_t>(EncodeSet::kFragment);
  constexpr auto query = static_cast<std::size_t>(EncodeSet::kQuery);
  constexpr auto special_query = static_cast<std::size_t>(EncodeSet::kSpecialQuery);
  constexpr auto path = static_cast<std::size_t>(EncodeSet::kPath);
  constexpr auto userinfo = static_cast<std::size_t>(EncodeSet::kUserinfo);
  mark(fragment, " \"<>`");
  mark(query, " \"#<>");
  mark(special_query, " \"#<>'");
  mark(path, " \"#<>?`{}");
  mark(userinfo, " \"#<>?`{}/:;=@[\\]^|");
  return t;
}

constexpr SetTable kTables = build_tables();

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool in_encode_set(unsigned char byte, EncodeSet set) {
  // Rows end at 127, so higher bytes must be answered before the lookup.
  if (byte >= 0x80) return true;
  return kTables[static_cast<std::size_t>(set)][byte];
}

void append_encoded(std::string& out, std::string_view bytes, EncodeSet set) {
  for (char c : bytes) append_encoded(out, static_cast<unsigned char>(c), set);
}

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // Output is not decoded again: "%2541" gives "%41". A cut-off "%4" stays as written.
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
        hex_value(text[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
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
  // Worst case: every byte becomes three.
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

}  // namespace tessarin::http
