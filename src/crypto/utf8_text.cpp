/*
 * Adapts byte spans to the string_view functions of the common UTF-8 code.
 */
#include "crypto/utf8_text.h"

#include <string_view>

#include "common/utf8.h"

namespace tessarin::crypto {
namespace {

// The view borrows the bytes and must not outlive them.
std::string_view as_text(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace

bool is_valid_utf8(std::span<const std::uint8_t> bytes) {
  // The full qualification avoids calling this same-named wrapper.
  return ::tessarin::is_valid_utf8(as_text(bytes));
}

std::string utf8_lossy(std::span<const std::uint8_t> bytes) {
  return ::tessarin::utf8_lossy(as_text(bytes));
}

}  // namespace tessarin::crypto
