/*
 * Decodes padded standard base64 strictly and names the offending byte and offset on failure. Full
 * groups of four are decoded straight into the output, while the last group is held back because
 * only it may contain padding. That group then passes checks on its symbols, length, padding and
 * leftover bits before its one to three bytes are added. Empty text decodes to an empty result,
 * which a caller needing a fixed size must refuse itself.
 */
#include "calls/room_key_decoder.h"

#include <array>
#include <cstdint>

namespace tessarin::calls {
namespace {

constexpr std::uint8_t kInvalid = 0xFF;
constexpr char kPad = '=';

// Maps a byte to its 6-bit value, or to kInvalid outside the alphabet. "=" is not in the alphabet,
// so padding before the last group fails as an invalid symbol.
constexpr std::array<std::uint8_t, 256> make_table() {
  std::array<std::uint8_t, 256> table{};
  for (auto& entry : table) entry = kInvalid;
  constexpr std::string_view alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (std::size_t i = 0; i < alphabet.size(); ++i) {
    table[static_cast<unsigned char>(alphabet[i])] = static_cast<std::uint8_t>(i);
  }
  return table;
}

constexpr std::array<std::uint8_t, 256> kTable = make_table();

std::string invalid_symbol(std::size_t offset, unsigned char byte) {
  return "Invalid symbol " + std::to_string(byte) + ", offset " + std::to_string(offset) + ".";
}

}  // namespace

// The checks run in the order of the standard decoder: a lone trailing byte outside the alphabet
// first, then every byte before the last group of four, then the last group with its padding,
// length, padding count and unused low bits.
Result<SecureBytes> decode_room_key_b64(std::string_view text) {
  const std::size_t length = text.size();
  const std::size_t remainder = length % 4;
  auto byte_at = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };

  // Names a stray trailing byte, such as a newline at offset 4 after "AAAA", instead of reporting
  // the length. If that byte is a valid symbol, the length check further down refuses the text.
  if (remainder == 1) {
    unsigned char last = byte_at(length - 1);
    if (last != kPad && kTable[last] == kInvalid) return fail(invalid_symbol(length - 1, last));
  }
  std::size_t body = length - remainder;
  // A complete last group is held back too, as it may be padded: 44 characters give a body of 40.
  if (remainder == 0) body = body >= 4 ? body - 4 : 0;

  SecureBytes out;
  // Enough room for the whole result, so the output is not reallocated halfway through a key.
  out.reserve(length / 4 * 3 + 3);
  for (std::size_t i = 0; i < body; i += 4) {
    std::uint32_t group = 0;
    for (std::size_t j = 0; j < 4; ++j) {
      unsigned char byte = byte_at(i + j);
      std::uint8_t value = kTable[byte];
      if (value == kInvalid) return fail(invalid_symbol(i + j, byte));
      group = (group << 6) | value;
    }
    out.push_back(static_cast<std::uint8_t>(group >> 16));
    out.push_back(static_cast<std::uint8_t>(group >> 8));
    out.push_back(static_cast<std::uint8_t>(group));
  }

  std::array<std::uint8_t, 4> morsels{};
  std::size_t morsel_count = 0;
  std::size_t padding_count = 0;
  std::size_t first_padding = 0;
  unsigned char last_symbol = 0;
  for (std::size_t k = 0; body + k < length; ++k) {
    unsigned char byte = byte_at(body + k);
    if (byte == kPad) {
      // A group needs at least two symbols to make one byte, so padding in its first two places is
      // refused.
      if (k < 2) return fail(invalid_symbol(body + k, byte));
      if (padding_count == 0) first_padding = k;
      ++padding_count;
      continue;
    }
    // A symbol after padding is blamed on the first "=": "AA=A" reports byte 61 at offset 2.
    if (padding_count > 0) return fail(invalid_symbol(body + first_padding, kPad));
    last_symbol = byte;
    std::uint8_t value = kTable[byte];
    if (value == kInvalid) return fail(invalid_symbol(body + k, byte));
    morsels[morsel_count++] = value;
  }
  if (length != 0 && morsel_count < 2) {
    return fail("Invalid input length: " + std::to_string(body + morsel_count));
  }
  // Padding is required: "AA==" passes, while "AA" and "AAA" fail here.
  if ((padding_count + morsel_count) % 4 != 0) return fail("Invalid padding");

  // Two, three or four symbols give one, two or three bytes. They are packed from the top bit
  // down, so the bytes can be read off from the left.
  std::size_t tail_bytes = morsel_count * 6 / 8;
  std::uint32_t tail = (std::uint32_t{morsels[0]} << 26) | (std::uint32_t{morsels[1]} << 20) |
                       (std::uint32_t{morsels[2]} << 14) | (std::uint32_t{morsels[3]} << 8);
  // Covers the bits below the last whole byte, which must be zero so that each key has a single
  // spelling. "QQ==" gives the byte 65, while "QR==" leaves a bit set and fails with symbol 82 at
  // offset 1.
  std::uint32_t unused_bits = ~std::uint32_t{0} >> (tail_bytes * 8);
  if ((tail & unused_bits) != 0) {
    return fail("Invalid last symbol " + std::to_string(last_symbol) + ", offset " +
                std::to_string(body + morsel_count - 1) + ".");
  }
  for (std::size_t i = 0; i < tail_bytes; ++i) {
    out.push_back(static_cast<std::uint8_t>(tail >> (24 - 8 * i)));
  }
  return out;
}

}  // namespace tessarin::calls
