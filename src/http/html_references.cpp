#include "http/html_references.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "http/named_references.h"

namespace tessarin::http {
namespace {

constexpr std::size_t kLongestName = 32;  // "CounterClockwiseContourIntegral;"

bool is_ascii_alphanumeric(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The named references by name: an open-addressing table four times the size of the list,
// built on first use and only read afterwards (a page may hold a reference every few bytes).
class NameIndex {
 public:
  NameIndex() {
    const auto table = named_references();
    std::size_t size = 1;
    while (size < table.size() * 4) size <<= 1;
    slots_.assign(size, nullptr);
    for (const NamedReference& entry : table) {
      std::size_t at = hash(entry.name) & (size - 1);
      while (slots_[at] != nullptr) at = (at + 1) & (size - 1);
      slots_[at] = &entry;
    }
  }

  const NamedReference* find(std::string_view name) const {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t at = hash(name) & mask; slots_[at] != nullptr; at = (at + 1) & mask) {
      if (slots_[at]->name == name) return slots_[at];
    }
    return nullptr;
  }

 private:
  // FNV-1a.
  static std::size_t hash(std::string_view name) {
    std::uint64_t h = 14695981039346656037ULL;
    for (const char c : name) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
    return static_cast<std::size_t>(h);
  }

  std::vector<const NamedReference*> slots_;
};

const NamedReference* find_name(std::string_view name) {
  static const NameIndex kIndex;
  return kIndex.find(name);
}

// What the numeric character reference's value stands for.
char32_t numeric_reference_value(std::uint32_t value) {
  // The windows-1252 reading of 0x80 to 0x9F; 0 where the byte stays as it is.
  static constexpr std::array<char16_t, 32> kWindows1252 = {
      0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
  if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0xFFFD;
  if (value >= 0x80 && value <= 0x9F && kWindows1252[value - 0x80] != 0) {
    return kWindows1252[value - 0x80];
  }
  return value;
}

// UTF-8 of a code point, appended in one piece.
void append_code_point(std::string& out, char32_t cp) {
  char bytes[4];
  std::size_t n = 0;
  if (cp < 0x80) {
    bytes[n++] = static_cast<char>(cp);
  } else if (cp < 0x800) {
    bytes[n++] = static_cast<char>(0xC0 | (cp >> 6));
    bytes[n++] = static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    bytes[n++] = static_cast<char>(0xE0 | (cp >> 12));
    bytes[n++] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    bytes[n++] = static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    bytes[n++] = static_cast<char>(0xF0 | (cp >> 18));
    bytes[n++] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    bytes[n++] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    bytes[n++] = static_cast<char>(0x80 | (cp & 0x3F));
  }
  out.append(bytes, n);
}

// A numeric reference at `pos` ("&#"), appended to `out`; false when no digit follows.
bool take_numeric(std::string_view text, std::size_t& pos, std::string& out) {
  std::size_t at = pos + 2;
  const bool hex = at < text.size() && (text[at] == 'x' || text[at] == 'X');
  if (hex) ++at;
  const std::size_t digits_begin = at;
  std::uint32_t value = 0;
  for (; at < text.size(); ++at) {
    const int digit =
        hex ? hex_value(text[at]) : (text[at] >= '0' && text[at] <= '9' ? text[at] - '0' : -1);
    if (digit < 0) break;
    // Past U+10FFFF the value only has to stay past it.
    value = value > 0x10FFFF ? value : value * (hex ? 16 : 10) + static_cast<std::uint32_t>(digit);
  }
  if (at == digits_begin) return false;
  if (at < text.size() && text[at] == ';') ++at;
  append_code_point(out, numeric_reference_value(value));
  pos = at;
  return true;
}

// A named reference at `pos` ("&" and a letter or digit), appended to `out`; false when it is
// to stay as written.
bool take_named(std::string_view text, std::size_t& pos, ReferencePlace place, std::string& out) {
  std::string_view rest = text.substr(pos + 1, kLongestName);
  // A name is letters and digits with an optional final ";": no longer candidate can match.
  std::size_t run = 0;
  while (run < rest.size() && is_ascii_alphanumeric(rest[run])) ++run;
  rest = rest.substr(0, run < rest.size() && rest[run] == ';' ? run + 1 : run);
  for (std::size_t length = rest.size(); length > 0; --length) {
    const NamedReference* entry = find_name(rest.substr(0, length));
    if (entry == nullptr) continue;
    const std::size_t after = pos + 1 + length;
    if (place == ReferencePlace::kAttribute && entry->name.back() != ';' && after < text.size() &&
        (text[after] == '=' || is_ascii_alphanumeric(text[after]))) {
      return false;
    }
    append_code_point(out, entry->first);
    if (entry->second != 0) append_code_point(out, entry->second);
    pos = after;
    return true;
  }
  return false;
}

}  // namespace

std::string decode_html_entities(std::string_view text, ReferencePlace place) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t amp = text.find('&', pos);
    if (amp == std::string_view::npos) break;
    out.append(text, pos, amp - pos);
    pos = amp;
    const char next = amp + 1 < text.size() ? text[amp + 1] : '\0';
    const bool taken = (next == '#' && take_numeric(text, pos, out)) ||
                       (is_ascii_alphanumeric(next) && take_named(text, pos, place, out));
    if (!taken) {
      out += '&';
      ++pos;
    }
  }
  out.append(text, pos, std::string_view::npos);
  return out;
}

}  // namespace tessarin::http
