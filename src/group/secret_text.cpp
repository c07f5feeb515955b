#include "group/secret_text.h"

#include "common/base64.h"

namespace tessarin::group {

void wipe_string(std::string& text) {
  secure_zero(text.data(), text.capacity());
  text.clear();
}

void wipe_json(json::Value& value) {
  wipe_string(value.text);
  for (auto& item : value.items) wipe_json(item);
  for (auto& member : value.members) {
    wipe_string(member.key);
    wipe_json(member.value);
  }
}

void append(SecureBytes& out, std::string_view text) {
  out.insert(out.end(), text.begin(), text.end());
}

void append_json_string(SecureBytes& out, std::string_view text) {
  append(out, json::dump(json::Ordered(std::string(text))));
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
