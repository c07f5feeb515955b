/*
 * Keeps each call's key as the base64 text it arrived in, in one map from call id to text and
 * expiry. Installing decodes the text only to check it; reading hands out a copy. No timer runs,
 * so an outdated entry stays in memory until the next install, read or direct purge sweeps the
 * map.
 */
#include "calls/room_key_store.h"

#include "calls/room_key_decoder.h"

namespace tessarin::calls {

NativeCallKeyStore::NativeCallKeyStore(std::function<Clock::time_point()> now)
    : now_(std::move(now)) {}

Result<void, CallError> NativeCallKeyStore::install_room_key(std::string_view call_id,
                                                             std::string_view room_key_b64) {
  if (call_id.empty() || room_key_b64.empty()) {
    return fail(CallError::key_store("call_id and room_key_b64 required"));
  }
  auto decoded = decode_room_key_b64(room_key_b64);
  if (!decoded.ok()) return fail(CallError::invalid_room_key("b64: " + decoded.error()));
  if (decoded->size() != 32) {
    return fail(
        CallError::invalid_room_key("expected 32 bytes, got " + std::to_string(decoded->size())));
  }
  // Purging after the checks means that a refused key changes nothing in the map, an earlier key
  // for the same call included.
  purge_expired_room_keys();
  Clock::time_point expiry = now_() + kKeyLife;
  auto found = entries_.find(std::string(call_id));
  if (found != entries_.end()) {
    // The move assignment wipes the old text before its buffer is released.
    found->second.room_key_b64 = SecureString(std::string(room_key_b64));
    found->second.expiry = expiry;
  } else {
    entries_.emplace(std::string(call_id), Entry{SecureString(std::string(room_key_b64)), expiry});
  }
  return {};
}

std::optional<SecureString> NativeCallKeyStore::get_room_key(std::string_view call_id) {
  purge_expired_room_keys();
  auto found = entries_.find(std::string(call_id));
  if (found == entries_.end()) return std::nullopt;
  return found->second.room_key_b64;
}

void NativeCallKeyStore::clear_room_keys(std::optional<std::string_view> call_id) {
  // Erasing an entry destroys its SecureString, which wipes the text.
  if (call_id) {
    entries_.erase(std::string(*call_id));
  } else {
    entries_.clear();
  }
}

void NativeCallKeyStore::purge_expired_room_keys() {
  Clock::time_point now = now_();
  for (auto it = entries_.begin(); it != entries_.end();) {
    // An expiry equal to now counts as over: a key installed at 0 s is still returned at 119 s and
    // gone at 120 s.
    if (it->second.expiry <= now) {
      it = entries_.erase(it);
    } else {
      ++it;
    }
  }
}

// Looks the id up without purging first, so an entry past its expiry that no sweep has met also
// gets a fresh life.
bool NativeCallKeyStore::restart_key_life(std::string_view call_id) {
  auto found = entries_.find(std::string(call_id));
  if (found == entries_.end()) return false;
  found->second.expiry = now_() + kKeyLife;
  return true;
}

}  // namespace tessarin::calls
