#include "http/idna.h"

#include <idn2.h>

#include <memory>
#include <optional>

#include "http/punycode.h"
#include "http/url_host.h"
#include "http/utf8_text.h"

namespace tessarin::http {
namespace {

// libidn2 applies the IDNA2008 label rules on top of the UTS #46 mapping: it refuses hyphens
// at the start, the end and in the third and fourth place, and ASCII characters outside
// letters, digits and the hyphen. The URL Standard's profile of UTS #46 allows all of these.
// So those ASCII characters stand in the label as placeholders while libidn2 maps and checks
// it, and come back afterwards: ideographs of CJK Extension B, U+20000 plus the ASCII value,
// which have no mapping, combine with nothing and pass every rule.
constexpr char32_t kPlaceholderBase = 0x20000;

bool is_ascii(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

bool starts_with_ace_prefix(std::string_view label) {
  return label.size() >= 4 && (label[0] | 0x20) == 'x' && (label[1] | 0x20) == 'n' &&
         label[2] == '-' && label[3] == '-';
}

void append_ascii_lower(std::string& out, std::string_view text) {
  for (char c : text) out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

bool needs_placeholder(char32_t c) {
  return c < 0x80 && !((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'));
}

std::u32string to_code_points(std::string_view utf8) {
  std::u32string out;
  std::size_t pos = 0;
  while (pos < utf8.size()) out += next_code_point(utf8, pos);
  return out;
}

std::string to_utf8(std::u32string_view code_points) {
  std::string out;
  for (char32_t c : code_points) append_utf8(out, c);
  return out;
}

struct Idn2Free {
  void operator()(char* p) const { idn2_free(p); }
};

// UTS #46 mapping, normalisation and validity of one label (ASCII already lower-cased):
// the mapped label's code points, and in `ace` its A-label when libidn2's answer is already
// the final one (no placeholders were needed).
std::optional<std::u32string> map_and_check(std::u32string label, std::string* ace = nullptr) {
  bool collides = false, substituted = false;
  for (char32_t c : label)
    collides = collides || (c >= kPlaceholderBase && c < kPlaceholderBase + 0x80);
  if (!collides) {
    for (char32_t& c : label) {
      if (needs_placeholder(c)) {
        c = kPlaceholderBase + c;
        substituted = true;
      }
    }
  }
  const std::string input = to_utf8(label);
  char* raw = nullptr;
  const int rc = idn2_lookup_u8(reinterpret_cast<const uint8_t*>(input.c_str()),
                                reinterpret_cast<uint8_t**>(&raw), IDN2_NONTRANSITIONAL);
  std::unique_ptr<char, Idn2Free> converted(raw);
  if (rc != IDN2_OK || !converted) return std::nullopt;
  std::string_view ascii(converted.get());
  if (ascii.find('.') != std::string_view::npos) return std::nullopt;
  if (ace != nullptr && !substituted) {
    *ace = ascii;
    return std::u32string();
  }
  std::u32string mapped;
  if (starts_with_ace_prefix(ascii)) {
    auto decoded = punycode_decode(ascii.substr(4));
    if (!decoded) return std::nullopt;
    mapped = std::move(*decoded);
  } else {
    for (char c : ascii) mapped += static_cast<char32_t>(static_cast<unsigned char>(c));
  }
  if (substituted) {
    for (char32_t& c : mapped) {
      if (c >= kPlaceholderBase && c < kPlaceholderBase + 0x80) c -= kPlaceholderBase;
    }
  }
  return mapped;
}

bool append_ace(std::string& out, std::u32string_view label) {
  bool ascii = true;
  for (char32_t c : label) ascii = ascii && c < 0x80;
  if (ascii) {
    for (char32_t c : label) out += static_cast<char>(c);
    return true;
  }
  auto encoded = punycode_encode(label);
  if (!encoded) return false;
  out += "xn--";
  out += *encoded;
  return true;
}

bool append_label(std::string& out, std::string_view label) {
  std::string lowered;
  append_ascii_lower(lowered, label);
  if (is_ascii(lowered) && !starts_with_ace_prefix(lowered)) {
    out += lowered;
    return true;
  }
  if (lowered.find('\0') != std::string::npos) return false;  // never a domain character
  if (starts_with_ace_prefix(lowered)) {
    // An A-label must decode to a label that is already mapped and valid.
    if (!is_ascii(lowered)) return false;
    auto decoded = punycode_decode(std::string_view(lowered).substr(4));
    if (!decoded || decoded->empty()) return false;
    bool all_ascii = true;
    for (char32_t c : *decoded) all_ascii = all_ascii && c < 0x80;
    if (all_ascii) return false;
    auto checked = map_and_check(*decoded);
    if (!checked || *checked != *decoded) return false;
    return append_ace(out, *decoded);
  }
  std::string ace;
  auto mapped = map_and_check(to_code_points(lowered), &ace);
  if (!mapped) return false;
  if (!ace.empty() || mapped->empty()) {
    out += ace;
    return true;
  }
  return append_ace(out, *mapped);
}

// Splits at the full stop and its three ideographic and full-width variants, which UTS #46
// maps to the full stop.
template <typename F>
void for_each_label(std::string_view domain, F&& visit) {
  std::size_t start = 0, pos = 0;
  while (pos < domain.size()) {
    std::size_t next = pos;
    const char32_t cp = next_code_point(domain, next);
    if (cp == U'.' || cp == 0x3002 || cp == 0xFF0E || cp == 0xFF61) {
      visit(domain.substr(start, pos - start), false);
      start = next;
    }
    pos = next;
  }
  visit(domain.substr(start), true);
}

bool has_ace_label(std::string_view domain) {
  bool found = false;
  for_each_label(domain, [&](std::string_view label, bool) {
    found = found || starts_with_ace_prefix(label);
  });
  return found;
}

}  // namespace

Result<std::string> domain_to_ascii(std::string_view domain) {
  std::string out;
  out.reserve(domain.size());
  if (is_ascii(domain) && !has_ace_label(domain)) {
    append_ascii_lower(out, domain);
  } else {
    bool ok = true;
    for_each_label(domain, [&](std::string_view label, bool last) {
      ok = ok && append_label(out, label);
      if (!last) out += '.';
    });
    if (!ok) return fail(std::string(kInvalidIdna));
  }
  if (out.empty()) return fail(std::string(kEmptyHost));
  return out;
}

}  // namespace tessarin::http
