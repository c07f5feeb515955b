/*
 * Appends text, numbers and keys piece by piece to one buffer, leaving braces, commas and key
 * names to the caller.
 */
#include "group/secret_text.h"

#include "common/base64.h"

namespace tessarin::group {

void wipe_string(std::string& text) {
  // Covers the capacity and not just the size, since bytes of an earlier, longer value can remain
  // past the current end.
  secure_zero(text.data(), text.capacity());
  text.clear();
}

void append(SecureBytes& out, std::string_view text) {
  out.insert(out.end(), text.begin(), text.end());
}

void append_json_string(SecureBytes& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  for (char ch : text) {
    // Unsigned, so that UTF-8 bytes from 0x80 up do not compare as negative and get escaped as
    // control characters.
    const auto byte = static_cast<unsigned char>(ch);
    switch (ch) {
      case '"':
        append(out, "\\\"");
        break;
      case '\\':
        append(out, "\\\\");
        break;
      case '\b':
        append(out, "\\b");
        break;
      case '\f':
        append(out, "\\f");
        break;
      case '\n':
        append(out, "\\n");
        break;
      case '\r':
        append(out, "\\r");
        break;
      case '\t':
        append(out, "\\t");
        break;
      default:
        if (byte < 0x20) {
          append(out, "\\u00");
          out.push_back(static_cast<std::uint8_t>(kHex[byte >> 4]));
          out.push_back(static_cast<std::uint8_t>(kHex[byte & 0x0F]));
        } else {
          out.push_back(byte);
        }
    }
  }
  out.push_back('"');
}

void append_number(SecureBytes& out, std::uint64_t number) {
  append(out, std::to_string(number));
}

void append_key_b64(SecureBytes& out, const Key32& key) {
  std::string encoded = base64_encode(std::span<const std::uint8_t>(key.data(), Key32::size()));
  append(out, encoded);
  wipe_string(encoded);
}

}  // namespace tessarin::group
