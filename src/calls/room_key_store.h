// The NativeCallKeyStore: each call's room key, in memory only, for at most 120 seconds after it
// was installed (or after a successful wait). Callers hold the "call keys" lock around every
// operation. Every text that leaves the store (replaced, purged, cleared or destroyed) is
// overwritten with zeros, spare capacity included.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "calls/call_error.h"
#include "common/secure_bytes.h"

namespace tessarin::calls {

class NativeCallKeyStore {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::seconds kKeyLife{120};

  // `now` is the monotonic clock; tests pass their own.
  explicit NativeCallKeyStore(std::function<Clock::time_point()> now = &Clock::now);

  // Checks the text (strict standard base64 of 32 bytes), purges expired keys, then stores the
  // text for the call with a fresh 120 seconds, replacing an earlier one.
  Result<void, CallError> install_room_key(std::string_view call_id, std::string_view room_key_b64);
  // Purges, then answers a copy of the call's text. The expiry stays as it was.
  std::optional<SecureString> get_room_key(std::string_view call_id);
  // One call's key (an unknown id is no error), or every key when nothing is given.
  void clear_room_keys(std::optional<std::string_view> call_id);
  void purge_expired_room_keys();
  // A fresh 120 seconds for a stored key (after a successful wait); false when there is none.
  bool restart_key_life(std::string_view call_id);

  // Entries held in memory, expired ones included.
  std::size_t size() const { return entries_.size(); }

 private:
  struct Entry {
    SecureString room_key_b64;
    Clock::time_point expiry;
  };

  std::function<Clock::time_point()> now_;
  std::unordered_map<std::string, Entry> entries_;
};

}  // namespace tessarin::calls
