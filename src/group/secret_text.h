// Small helpers for texts that carry chain keys: wiping std::string buffers and building JSON
// records in a buffer that zeroes itself (parsed trees: json::wipe_secrets).
#pragma once

#include <string>
#include <string_view>

#include "common/json_value.h"
#include "common/secure_bytes.h"

namespace tessarin::group {

// Overwrites the whole allocated buffer of the text with zeros and empties it.
void wipe_string(std::string& text);

void append(SecureBytes& out, std::string_view text);
// The text as a JSON string literal (the text is UTF-8; control characters, quotes and
// backslashes are escaped), written without temporary copies.
void append_json_string(SecureBytes& out, std::string_view text);
void append_number(SecureBytes& out, std::uint64_t number);
// Standard base64 of the key; the temporary encoding is wiped.
void append_key_b64(SecureBytes& out, const Key32& key);

inline std::string_view text_of(const SecureBytes& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace tessarin::group
