/*
 * Converts bytes to base64 text and back. base64_decode is the quick path: it looks symbols up in
 * a table, gathers faults in one flag and refuses without a reason. base64_decode_checked runs it
 * first and scans the text again only after a refusal, to name the first fault. Both must agree on
 * what is refused, because the final message of the scan is reached by ruling out the other
 * causes.
 */
#include "common/base64.h"

#include <array>

namespace tessarin {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int decode_char(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// The value of each character as a symbol, or kInvalidSymbol for one outside the alphabet.
constexpr std::uint8_t kInvalidSymbol = 0x80;
// Real symbols are 0 to 63, so bit 0x80 marks a foreign character and survives when several values
// are ORed together.
constexpr std::array<std::uint8_t, 256> kSymbolValues = [] {
  std::array<std::uint8_t, 256> values{};
  values.fill(kInvalidSymbol);
  for (std::size_t i = 0; i < 64; ++i)
    values[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::uint8_t>(i);
  return values;
}();

}  // namespace

std::string base64_encode(std::span<const std::uint8_t> bytes) {
  std::string out;
  // Rounds up to whole groups: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  // Written as i + 2 because size() - 2 would wrap round for inputs under two bytes.
  for (; i + 2 < bytes.size(); i += 3) {
    std::uint32_t v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  std::size_t rest = bytes.size() - i;
  // One byte fills two symbols: 0x4D gives 19 and 16, so "TQ==". The low four bits of the second
  // symbol stay zero, as the decoder demands.
  if (rest == 1) {
    std::uint32_t v = bytes[i] << 16;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += "==";
  } else if (rest == 2) {
    std::uint32_t v = (bytes[i] << 16) | (bytes[i + 1] << 8);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

std::optional<SecureBytes> base64_decode(std::string_view text) {
  const std::size_t n = text.size();
  if (n % 4 != 0) return std::nullopt;
  std::size_t pad = 0;
  // n is a multiple of 4 here, so a non-empty text has at least four characters and n - 2 is in
  // range.
  if (n > 0 && text[n - 1] == '=') pad = text[n - 2] == '=' ? 2 : 1;
  // Eight characters with one "=" give 8 / 4 * 3 - 1 = 5 bytes, exactly what the writes below
  // fill.
  SecureBytes out(n / 4 * 3 - pad);
  const auto symbol = [&](std::size_t i) {
    return kSymbolValues[static_cast<unsigned char>(text[i])];
  };
  // Every quartet but a padded last one: four symbols, three bytes. `invalid` collects the
  // marker bit of any character outside the alphabet ("=" included).
  const std::size_t whole = pad == 0 ? n : n - 4;
  std::uint8_t invalid = 0;
  std::uint8_t* o = out.data();
  for (std::size_t i = 0; i < whole; i += 4) {
    const std::uint8_t a = symbol(i), b = symbol(i + 1), c = symbol(i + 2), d = symbol(i + 3);
    // No branch per character: the loop runs to the end even on bad text, and the bytes made from
    // it are dropped with `out`.
    invalid |= a | b | c | d;
    const std::uint32_t v =
        (std::uint32_t{a} << 18) | (std::uint32_t{b} << 12) | (std::uint32_t{c} << 6) | d;
    *o++ = static_cast<std::uint8_t>(v >> 16);
    *o++ = static_cast<std::uint8_t>(v >> 8);
    *o++ = static_cast<std::uint8_t>(v);
  }
  if ((invalid & kInvalidSymbol) != 0) return std::nullopt;
  if (pad == 0) return out;
  // The padded quartet: the bits that fall beyond the last byte must be zero.
  const std::uint8_t a = symbol(n - 4), b = symbol(n - 3);
  // Catches "=" in the first two places too, as in "A===", where pad is 2 but b is "=".
  if (((a | b) & kInvalidSymbol) != 0) return std::nullopt;
  *o++ = static_cast<std::uint8_t>((a << 2) | (b >> 4));
  if (pad == 2) {
    // "TQ==" passes because Q is 16, with four low zero bits; "TR==" is refused because R is 17.
    if ((b & 0x0f) != 0) return std::nullopt;
    return out;
  }
  const std::uint8_t c = symbol(n - 2);
  // Here two bits are left over: "TWE=" passes with E as 4, "TWF=" fails with F as 5.
  if ((c & kInvalidSymbol) != 0 || (c & 0x03) != 0) return std::nullopt;
  *o = static_cast<std::uint8_t>(((b & 0x0f) << 4) | (c >> 2));
  return out;
}

Result<SecureBytes> base64_decode_checked(std::string_view text) {
  if (auto decoded = base64_decode(text)) return std::move(*decoded);
  // Find the first fault, scanning as the decoder does.
  const std::size_t n = text.size();
  std::size_t pad_start = n;
  for (std::size_t i = 0; i < n; ++i) {
    if (text[i] == '=') {
      pad_start = i;
      break;
    }
    if (decode_char(text[i]) < 0) {
      return fail("Invalid symbol " + std::to_string(static_cast<unsigned char>(text[i])) +
                  ", offset " + std::to_string(i) + ".");
    }
  }
  // After the first "=" nothing else may follow: "AB=C" reports symbol 67 at offset 3.
  for (std::size_t i = pad_start; i < n; ++i) {
    if (text[i] != '=') {
      return fail("Invalid symbol " + std::to_string(static_cast<unsigned char>(text[i])) +
                  ", offset " + std::to_string(i) + ".");
    }
  }
  if (n % 4 != 0) return fail("Invalid input length: " + std::to_string(n));
  const std::size_t pad = n - pad_start;
  if (pad > 2 || (pad > 0 && pad_start % 4 < 2)) return fail(std::string("Invalid padding"));
  // The padding fits; the last symbol carries bits that a canonical encoding leaves zero.
  const std::size_t last = pad_start - 1;
  return fail("Invalid last symbol " + std::to_string(static_cast<unsigned char>(text[last])) +
              ", offset " + std::to_string(last) + ".");
}

}  // namespace tessarin
