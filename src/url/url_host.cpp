/*
 * Turns the host part of a URL into its kind and serialised text, or a failure description.
 * Bracketed input goes to the IPv6 parser, opaque hosts are only checked and escaped, and the rest
 * are domains. A plain ASCII domain is settled in one pass; others are percent-decoded, converted
 * to ASCII and checked for forbidden bytes. The test for a number in the last label comes after
 * that, because the conversion can produce the digits and dots of an IPv4 address.
 */
#include "url/url_host.h"

#include <cstdint>
#include <optional>

#include "url/idna.h"
#include "url/percent_encoding.h"
#include "url/utf8_text.h"

namespace tessarin::url {
namespace {

bool is_forbidden_host_byte(unsigned char c) {
  switch (c) {
    case 0x00:
    case 0x09:
    case 0x0A:
    case 0x0D:
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
      return true;
    default:
      return false;
  }
}

// Takes in "%" as well, so an escape left over after the one round of decoding is refused in a
// domain: "%2541" decodes to "%41" and fails.
bool is_forbidden_domain_byte(unsigned char c) {
  return is_forbidden_host_byte(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

// The IPv4 number parser. Values beyond 2^32 saturate: they fail every range check anyway.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view input) {
  if (input.empty()) return std::nullopt;
  int radix = 10;
  if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
    input.remove_prefix(2);
    radix = 16;
  } else if (input.size() >= 2 && input[0] == '0') {
    input.remove_prefix(1);
    radix = 8;
  }
  if (input.empty()) return 0;
  std::uint64_t value = 0;
  // The cap lies above 2^32, the largest limit in parse_ipv4, and 2^40 * 16 + 15 still fits in 64
  // bits, so a long run of digits cannot wrap round to a small value.
  constexpr std::uint64_t kCap = std::uint64_t{1} << 40;
  for (char c : input) {
    int digit = -1;
    if (radix == 16 && is_hex(c)) {
      digit = hex_value(c);
    } else if (c >= '0' && c <= '9' && c - '0' < radix) {
      digit = c - '0';
    }
    if (digit < 0) return std::nullopt;
    value = value * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(digit);
    if (value > kCap) value = kCap;
  }
  return value;
}

// The last label, ignoring one empty label after a final dot.
std::string_view last_label(std::string_view input) {
  if (!input.empty() && input.back() == '.') input.remove_suffix(1);
  const std::size_t dot = input.rfind('.');
  return dot == std::string_view::npos ? input : input.substr(dot + 1);
}

bool ends_in_a_number(std::string_view input) {
  if (input == ".") return false;
  const std::string_view last = last_label(input);
  if (!last.empty()) {
    // A label made only of digits counts even when it is no valid number: "09" fails as octal, yet
    // must send the host to parse_ipv4 to be refused instead of passing as a domain.
    bool digits = true;
    for (char c : last) digits = digits && c >= '0' && c <= '9';
    if (digits) return true;
  }
  return parse_ipv4_number(last).has_value();
}

Result<UrlHost> parse_ipv4(std::string_view input) {
  if (!input.empty() && input.back() == '.' && input.size() > 1) input.remove_suffix(1);
  std::uint64_t numbers[4];
  std::size_t count = 0;
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = input.find('.', start);
    const std::string_view part =
        input.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (count == 4) return fail(std::string(kInvalidIpv4));
    auto n = parse_ipv4_number(part);
    if (!n) return fail(std::string(kInvalidIpv4));
    numbers[count++] = *n;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  for (std::size_t i = 0; i + 1 < count; ++i) {
    if (numbers[i] > 255) return fail(std::string(kInvalidIpv4));
  }
  const std::uint64_t limit = std::uint64_t{1} << (8 * (5 - count));
  if (numbers[count - 1] >= limit) return fail(std::string(kInvalidIpv4));
  std::uint64_t address = numbers[count - 1];
  for (std::size_t i = 0; i + 1 < count; ++i) address += numbers[i] << (8 * (3 - i));
  UrlHost host{HostKind::kIpv4, {}};
  for (int shift = 24; shift >= 0; shift -= 8) {
    host.text += std::to_string((address >> shift) & 0xFF);
    if (shift != 0) host.text += '.';
  }
  return host;
}

std::string serialize_ipv6(const unsigned short (&pieces)[8]) {
  // Starting best at 1 leaves a lone zero piece uncompressed, and the strict comparison below lets
  // the first of two equally long runs win.
  int compress = -1, best = 1;
  for (int i = 0; i < 8;) {
    if (pieces[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && pieces[j] == 0) ++j;
    if (j - i > best) {
      best = j - i;
      compress = i;
    }
    i = j;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "[";
  bool ignore_zero = false;
  for (int i = 0; i < 8; ++i) {
    if (ignore_zero && pieces[i] == 0) continue;
    ignore_zero = false;
    if (compress == i) {
      // Past the start, the piece before has already written one colon, so one more makes "::".
      out += i == 0 ? "::" : ":";
      ignore_zero = true;
      continue;
    }
    const unsigned v = pieces[i];
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
      const unsigned digit = (v >> shift) & 0xF;
      if (digit != 0 || started || shift == 0) {
        out += kHex[digit];
        started = true;
      }
    }
    if (i != 7) out += ':';
  }
  out += ']';
  return out;
}

Result<UrlHost> parse_opaque_host(std::string_view input) {
  for (char c : input) {
    if (is_forbidden_host_byte(static_cast<unsigned char>(c))) {
      return fail(std::string(kInvalidDomainCharacter));
    }
  }
  UrlHost host{HostKind::kOpaque, {}};
  // "%" is not in this set, so escapes already in the host stay as they are; nothing is decoded or
  // lower-cased.
  append_encoded(host.text, input, EncodeSet::kC0Control);
  return host;
}

// The common case in one pass: letters, digits, hyphens and dots only, no A-label, and a last
// label that cannot be a number. Its domain is the input lower-cased.
std::optional<std::string> plain_domain(std::string_view input) {
  std::string out(input);
  std::size_t label_start = 0;
  std::size_t last_label = 0;
  for (std::size_t i = 0; i < out.size(); ++i) {
    char& c = out[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    if (c == '.') {
      label_start = i + 1;
      continue;
    }
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return std::nullopt;
    // A label that starts with "xn--" needs the check by the IDNA route. The loop lower-cases out
    // as it goes, so "XN--" is caught too.
    if (i == label_start + 3 && c == '-' && out[i - 1] == '-' && out[i - 2] == 'n' &&
        out[i - 3] == 'x') {
      return std::nullopt;
    }
    // Set only at the first character of a non-empty label, so a final dot is skipped: in "a.1."
    // it points at the "1".
    if (i == label_start) last_label = i;
  }
  // An empty input or a digit here sends the host to the full route. Numbers such as "0x1f" begin
  // with a digit too, so testing the first character is enough.
  const char first = out.empty() ? '0' : out[last_label];
  if (first >= '0' && first <= '9') return std::nullopt;
  return out;
}

}  // namespace

// Takes the text without its brackets and fills the pieces from left to right. "::" only leaves a
// mark in compress, and the zeros are put in its place at the end. On failure the array may hold
// part of an address.
bool parse_ipv6_pieces(std::string_view in, unsigned short (&address)[8]) {
  for (auto& p : address) p = 0;
  std::size_t p = 0;
  const auto at = [&](std::size_t i) -> int {
    return i < in.size() ? static_cast<unsigned char>(in[i]) : -1;
  };
  int piece = 0;
  int compress = -1;
  if (at(p) == ':') {
    if (at(p + 1) != ':') return false;
    p += 2;
    // The "::" takes up one zero piece by itself, so eight written pieces plus a "::" are refused.
    ++piece;
    compress = piece;
  }
  while (at(p) != -1) {
    if (piece == 8) return false;
    if (at(p) == ':') {
      if (compress != -1) return false;
      ++p;
      ++piece;
      compress = piece;
      continue;
    }
    unsigned value = 0;
    int length = 0;
    while (length < 4 && at(p) != -1 && is_hex(static_cast<char>(at(p)))) {
      value = value * 16 + static_cast<unsigned>(hex_value(static_cast<char>(at(p))));
      ++p;
      ++length;
    }
    if (at(p) == '.') {
      if (length == 0) return false;
      // The digits just read as hex were the first decimal number, so go back and read them again
      // as decimal.
      p -= static_cast<std::size_t>(length);
      if (piece > 6) return false;
      int numbers_seen = 0;
      while (at(p) != -1) {
        int ipv4_piece = -1;
        if (numbers_seen > 0) {
          if (at(p) == '.' && numbers_seen < 4) {
            ++p;
          } else {
            return false;
          }
        }
        if (at(p) < '0' || at(p) > '9') return false;
        while (at(p) >= '0' && at(p) <= '9') {
          const int number = at(p) - '0';
          if (ipv4_piece == -1) {
            ipv4_piece = number;
          } else if (ipv4_piece == 0) {
            return false;
          } else {
            ipv4_piece = ipv4_piece * 10 + number;
          }
          if (ipv4_piece > 255) return false;
          ++p;
        }
        // Two numbers share a piece: 192 then 168 give 192 * 256 + 168 = 0xC0A8.
        address[piece] = static_cast<unsigned short>(address[piece] * 0x100 + ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) return false;
      break;
    }
    if (at(p) == ':') {
      ++p;
      if (at(p) == -1) return false;
    } else if (at(p) != -1) {
      return false;
    }
    address[piece] = static_cast<unsigned short>(value);
    ++piece;
  }
  if (compress != -1) {
    // Moves the pieces written after "::" to the end, the last one first. "1::2" arrives with
    // piece 3 and compress 2, so one swap exchanges address[7] and address[2] and leaves zeros
    // between.
    int swaps = piece - compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[piece], address[compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return false;
  }
  return true;
}

Result<UrlHost> parse_host(std::string_view input, bool opaque) {
  if (!input.empty() && input.front() == '[') {
    if (input.back() != ']' || input.size() < 2) return fail(std::string(kInvalidIpv6));
    unsigned short pieces[8];
    if (!parse_ipv6_pieces(input.substr(1, input.size() - 2), pieces)) {
      return fail(std::string(kInvalidIpv6));
    }
    return UrlHost{HostKind::kIpv6, serialize_ipv6(pieces)};
  }
  if (opaque) return parse_opaque_host(input);
  if (input.empty()) return fail(std::string(kEmptyHost));
  if (auto plain = plain_domain(input)) return UrlHost{HostKind::kDomain, std::move(*plain)};
  // The parser hands over valid UTF-8; only percent-decoding can make it invalid.
  const bool encoded = input.find('%') != std::string_view::npos;
  const std::string decoded = encoded ? utf8_lossy(percent_decode(input)) : std::string();
  TESSARIN_TRY_ASSIGN(std::string ascii,
                      domain_to_ascii(encoded ? std::string_view(decoded) : input));
  // Checked after the conversion, since decoding can bring in such bytes: "a%2Fb" becomes "a/b".
  for (char c : ascii) {
    if (is_forbidden_domain_byte(static_cast<unsigned char>(c))) {
      return fail(std::string(kInvalidDomainCharacter));
    }
  }
  if (ends_in_a_number(ascii)) return parse_ipv4(ascii);
  return UrlHost{HostKind::kDomain, std::move(ascii)};
}

}  // namespace tessarin::url
