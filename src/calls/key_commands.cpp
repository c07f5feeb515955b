// call_key_install, call_key_generate, call_key_clear and call_key_wait.
#include <openssl/rand.h>

#include <chrono>
#include <thread>

#include "calls/answers.h"
#include "calls/commands.h"
#include "calls/requests.h"
#include "common/base64.h"
#include "common/json_write.h"
#include "common/secure_bytes.h"

namespace tessarin::calls {
namespace {

constexpr std::uint64_t kDefaultWaitMs = 30000;
// A key that arrives just after a lookup is noticed about 50 ms later.
constexpr std::chrono::milliseconds kWaitPoll{50};

// Brings a key-store result into the bridge's form: the error's message on failure, null on
// success.
CommandAnswer answer(const Result<void, CallError>& result) {
  if (!result.ok()) return fail(call_error_message(result.error()));
  return answer_null();
}

// now + timeout, held at the clock's end where the sum would not fit.
NativeCallKeyStore::Clock::time_point wait_deadline(std::uint64_t timeout_ms) {
  using Clock = NativeCallKeyStore::Clock;
  Clock::time_point now = Clock::now();
  // The cast rounds down to whole milliseconds, so a timeout below this count can be added without
  // overflow. The same bound makes the cast to a signed 64-bit number below lossless.
  auto room = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::time_point::max() - now);
  if (timeout_ms >= static_cast<std::uint64_t>(room.count())) return Clock::time_point::max();
  return now + std::chrono::milliseconds(static_cast<std::int64_t>(timeout_ms));
}

}  // namespace

CommandAnswer call_key_install(CallState& state, const CommandArgs& args) {
  TESSARIN_TRY_ASSIGN(auto request, read_arg<CallKeyInstallRequest>(args, "request"));
  Result<void, CallError> installed;
  {
    // The result is kept in a local and the lock released, so that the wipe below runs before any
    // answer is returned.
    NamedLock keys(state.keys_mutex, "call keys");
    installed = state.keys.install_room_key(request.call_id, request.room_key_b64);
  }
  // Reached whether the key was installed or refused. The wipe covers the capacity rather than the
  // size, to include bytes beyond the text's current end.
  secure_zero(request.room_key_b64.data(), request.room_key_b64.capacity());
  return answer(installed);
}

CommandAnswer call_key_generate(CallState& state, const CommandArgs& args) {
  TESSARIN_TRY_ASSIGN(auto request, read_arg<CallKeyGenerateRequest>(args, "request"));
  NamedLock keys(state.keys_mutex, "call keys");
  // Checked before drawing, so no random bytes are spent on a request that cannot be stored.
  if (request.call_id.empty()) return answer(fail(CallError::key_store("empty call_id")));
  Key32 bytes;
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
    return answer(fail(CallError::internal("random generator failed")));
  }
  GeneratedCallKey generated{
      SecureString(base64_encode(std::span<const std::uint8_t>(bytes.data(), bytes.size())))};
  // A refused install returns here, so the page never receives a key that the store does not hold.
  // The 32 bytes travel as 44 base64 characters.
  TESSARIN_TRY_VOID(
      answer(state.keys.install_room_key(request.call_id, generated.room_key_b64.str())));
  return json::write_value(generated);
}

CommandAnswer call_key_clear(CallState& state, const CommandArgs& args) {
  TESSARIN_TRY_ASSIGN(auto request, read_arg<CallKeyClearRequest>(args, "request"));
  NamedLock keys(state.keys_mutex, "call keys");
  // Only an absent id clears every key. An empty string counts as a named call and is passed on as
  // such.
  if (request.call_id) {
    state.keys.clear_room_keys(std::string_view(*request.call_id));
  } else {
    state.keys.clear_room_keys(std::nullopt);
  }
  return answer_null();
}

// Runs on a worker of the async runtime. The lock is taken for each lookup only, never across
// the 50 ms sleeps; the first lookup always happens, so a zero timeout still finds a key.
CommandAnswer call_key_wait(CallState& state, const CommandArgs& args) {
  TESSARIN_TRY_ASSIGN(auto request, read_arg<CallKeyWaitRequest>(args, "request"));
  // The default applies only when no timeout is given; an explicit 0 stays 0 and allows a single
  // lookup.
  auto deadline = wait_deadline(request.timeout_ms.value_or(kDefaultWaitMs));
  while (true) {
    {
      NamedLock keys(state.keys_mutex, "call keys");
      // Lookup, purge and restart share one hold of the lock, so the key just found cannot be
      // cleared by another command before its life is restarted.
      if (state.keys.get_room_key(request.call_id)) {
        state.keys.purge_expired_room_keys();
        state.keys.restart_key_life(request.call_id);
        return answer_null();
      }
    }
    // Tested after the lookup, so the last lookup falls at or past the deadline. With a timeout of
    // 120 ms the lookups come at roughly 0, 50, 100 and 150 ms, and only then does the wait fail.
    if (NativeCallKeyStore::Clock::now() >= deadline) {
      return answer(fail(CallError::key_timeout(request.call_id)));
    }
    std::this_thread::sleep_for(kWaitPoll);
  }
}

}  // namespace tessarin::calls
