// The asynchronous answers of the client (connect, disconnect, publish, ...), matched by async id
// to the thread that waits for each. An answer may arrive before its waiter starts to wait, so
// answers are kept until taken. An id handed out by `expect` is awaited: its answer is kept
// however many others arrive. Answers nobody awaits are kept only up to a bound, oldest dropped
// first. A wait ends after its timeout, so a lost answer cannot hold its waiter for ever; should
// that answer come after all, it is handed back to the deliverer, which releases what it owns.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>

#include "common/result.h"
#include "livekit_ffi.pb.h"

namespace tessarin::platform::media::ffi {

namespace proto = livekit::proto;

class CallbackQueue {
 public:
  explicit CallbackQueue(std::size_t max_unawaited) : max_unawaited_(max_unawaited) {}

  // A new async id whose answer is kept until `wait` takes it or gives up on it.
  std::uint64_t expect();
  // Stores the answer carrying `async_id` and wakes its waiter. The answer to a wait that timed
  // out is not stored: it comes back, for the caller to release what it owns.
  std::optional<proto::FfiEvent> deliver(std::uint64_t async_id, proto::FfiEvent event);
  // Takes the answer of `async_id`, waiting up to `timeout` for it. After a timeout the id is
  // no longer awaited; its answer, should it still come, goes back to its deliverer.
  Result<proto::FfiEvent> wait(std::uint64_t async_id, std::chrono::milliseconds timeout);
  // Ends the wait for an answer that will not come (its request failed).
  void forget(std::uint64_t async_id);

  std::size_t stored() const;

 private:
  void drop_unawaited_beyond_bound();

  const std::size_t max_unawaited_;
  mutable std::mutex mutex_;
  std::condition_variable arrived_;
  std::uint64_t next_id_ = 1;
  std::set<std::uint64_t> awaited_;
  std::set<std::uint64_t> abandoned_;  // waits that timed out, whose answers may still come
  std::map<std::uint64_t, proto::FfiEvent> answers_;  // arrived, not yet taken
};

}  // namespace tessarin::platform::media::ffi
