#include "common/base64.h"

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

}  // namespace

std::string base64_encode(std::span<const std::uint8_t> bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    std::uint32_t v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  std::size_t rest = bytes.size() - i;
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
  if (text.size() % 4 != 0) return std::nullopt;
  SecureBytes out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    int a = decode_char(text[i]);
    int b = decode_char(text[i + 1]);
    if (a < 0 || b < 0) return std::nullopt;
    char c3 = text[i + 2];
    char c4 = text[i + 3];
    if (c3 == '=') {
      if (!last || c4 != '=' || (b & 0x0f) != 0) return std::nullopt;
      out.push_back(static_cast<std::uint8_t>((a << 2) | (b >> 4)));
      break;
    }
    int c = decode_char(c3);
    if (c < 0) return std::nullopt;
    if (c4 == '=') {
      if (!last || (c & 0x03) != 0) return std::nullopt;
      out.push_back(static_cast<std::uint8_t>((a << 2) | (b >> 4)));
      out.push_back(static_cast<std::uint8_t>(((b & 0x0f) << 4) | (c >> 2)));
      break;
    }
    int d = decode_char(c4);
    if (d < 0) return std::nullopt;
    out.push_back(static_cast<std::uint8_t>((a << 2) | (b >> 4)));
    out.push_back(static_cast<std::uint8_t>(((b & 0x0f) << 4) | (c >> 2)));
    out.push_back(static_cast<std::uint8_t>(((c & 0x03) << 6) | d));
  }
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
