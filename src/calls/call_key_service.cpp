/*
 * Serves the call key commands on one key store held in the shared state. Install, generate and
 * clear each hold the keys mutex while they use the store. Wait polls instead and takes the mutex
 * afresh for each look, so that another thread can install the key in between.
 */
#include "calls/call_key_service.h"

#include <openssl/rand.h>

#include <chrono>
#include <thread>

#include "common/base64.h"
#include "common/secure_bytes.h"

namespace tessarin::calls {
namespace {

constexpr std::uint64_t kDefaultWaitMs = 30000;
constexpr std::chrono::milliseconds kWaitPoll{50};

// now + timeout, held at the clock's end where the sum would not fit.
NativeCallKeyStore::Clock::time_point wait_deadline(std::uint64_t timeout_ms) {
  using Clock = NativeCallKeyStore::Clock;
  Clock::time_point now = Clock::now();
  auto room = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::time_point::max() - now);
  // Comparing with the room left avoids an overflowing sum, and it also keeps the cast below
  // within the signed range.
  if (timeout_ms >= static_cast<std::uint64_t>(room.count())) return Clock::time_point::max();
  return now + std::chrono::milliseconds(static_cast<std::int64_t>(timeout_ms));
}

}  // namespace

CallResult<void> CallKeyService::install(CallKeyInstallRequest&& request) {
  CallResult<void> installed;
  {
    NamedLock keys(state_.keys_mutex, "call keys");
    installed = state_.keys.install_room_key(request.call_id, request.room_key_b64);
  }
  // The key text is wiped whether the install succeeded or failed, which is why the result is held
  // until here. The whole capacity is covered, not just the current length.
  secure_zero(request.room_key_b64.data(), request.room_key_b64.capacity());
  return installed;
}

CallResult<GeneratedCallKey> CallKeyService::generate(const CallKeyGenerateRequest& request) {
  NamedLock keys(state_.keys_mutex, "call keys");
  if (request.call_id.empty()) return fail(CallError::key_store("empty call_id"));
  Key32 bytes;
  // OpenSSL answers 1 on success; anything else stops here, before a key is encoded or installed.
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
    return fail(CallError::internal("random generator failed"));
  }
  GeneratedCallKey generated{
      SecureString(base64_encode(std::span<const std::uint8_t>(bytes.data(), bytes.size())))};
  // Installed before it is handed out, so a caller never receives a key that the store refused.
  TESSARIN_TRY_VOID(state_.keys.install_room_key(request.call_id, generated.room_key_b64.str()));
  return generated;
}

CallResult<void> CallKeyService::clear(const CallKeyClearRequest& request) {
  NamedLock keys(state_.keys_mutex, "call keys");
  // An empty call id still counts as given; only an absent one takes the other branch.
  if (request.call_id) {
    state_.keys.clear_room_keys(std::string_view(*request.call_id));
  } else {
    state_.keys.clear_room_keys(std::nullopt);
  }
  return {};
}

// The key is looked for before the deadline is checked, so a timeout of 0 still gets one look.
// With 120 ms the looks fall at about 0, 50, 100 and 150 ms, and the last one fails: a timeout can
// come roughly one poll late.
CallResult<void> CallKeyService::wait(const CallKeyWaitRequest& request) {
  auto deadline = wait_deadline(request.timeout_ms.value_or(kDefaultWaitMs));
  while (true) {
    {
      NamedLock keys(state_.keys_mutex, "call keys");
      if (state_.keys.get_room_key(request.call_id)) {
        state_.keys.purge_expired_room_keys();
        state_.keys.restart_key_life(request.call_id);
        return {};
      }
    }
    if (NativeCallKeyStore::Clock::now() >= deadline) {
      return fail(CallError::key_timeout(request.call_id));
    }
    // Sleeps with the mutex released, as the lock's scope has ended; holding it would keep
    // `install` out.
    std::this_thread::sleep_for(kWaitPoll);
  }
}

// The answer is the record's default member values, so it changes with them.
CallResult<CallMediaCapability> media_capability() {
  return CallMediaCapability{};
}

}  // namespace tessarin::calls
