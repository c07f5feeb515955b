/*
 * Builds the storage key of a session from its peer and device ids, and a restricted-character
 * handle from that key.
 */
#include "crypto/session_ids.h"

namespace tessarin::crypto {

// Different texts can give the same result: "a.b" and "a_b" both become "a_b". A two-byte
// character adds one "_", since its second byte matches 10xxxxxx and is skipped.
std::string replace_unsafe_characters(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    bool keep =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
    if (keep) {
      out.push_back(static_cast<char>(c));
    } else if ((c & 0xC0) != 0x80) {
      // An ASCII character or the first byte of a multi-byte one: one "_" per character.
      out.push_back('_');
    }
  }
  return out;
}

std::string make_persist_key(std::string_view peer_user_id,
                             const std::optional<std::string>& peer_device_id) {
  std::string key(peer_user_id);
  key += "__";
  // An empty device id counts as absent.
  key += peer_device_id.has_value() && !peer_device_id->empty() ? *peer_device_id
                                                                : std::string("default");
  return key;
}

std::string session_handle_for(std::string_view persist_key) {
  return "sess_" + replace_unsafe_characters(persist_key);
}

}  // namespace tessarin::crypto
