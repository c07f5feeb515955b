/*
 * Pairs answers with waiting threads under one mutex. An id is awaited from expect until wait or
 * forget ends it; a timed-out id moves to the abandoned set, where deliver looks first.
 */
#include "platform/media_room/livekit/callback_queue.h"

#include <string>

namespace tessarin::platform::media::ffi {

std::uint64_t CallbackQueue::expect() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::uint64_t id = next_id_++;
  awaited_.insert(id);
  return id;
}

std::optional<proto::FfiEvent> CallbackQueue::deliver(std::uint64_t async_id,
                                                      proto::FfiEvent event) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The erase both tests and clears the mark, so a late answer is handed back and its id is no
    // longer remembered.
    if (abandoned_.erase(async_id) != 0) return event;
    answers_[async_id] = std::move(event);
    drop_unawaited_beyond_bound();
  }
  // All waiters share this condition variable, so waking just one could pick a thread whose answer
  // has not come.
  arrived_.notify_all();
  return std::nullopt;
}

Result<proto::FfiEvent> CallbackQueue::wait(std::uint64_t async_id,
                                            std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  bool arrived = arrived_.wait_for(lock, timeout, [&] { return answers_.count(async_id) != 0; });
  awaited_.erase(async_id);
  if (!arrived) {
    abandoned_.insert(async_id);
    drop_unawaited_beyond_bound();
    return fail("the client did not answer request " + std::to_string(async_id) + " within " +
                std::to_string(timeout.count()) + " ms");
  }
  auto found = answers_.find(async_id);
  proto::FfiEvent event = std::move(found->second);
  answers_.erase(found);
  return event;
}

void CallbackQueue::forget(std::uint64_t async_id) {
  std::lock_guard<std::mutex> lock(mutex_);
  awaited_.erase(async_id);
  answers_.erase(async_id);
}

std::size_t CallbackQueue::stored() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return answers_.size();
}

void CallbackQueue::drop_unawaited_beyond_bound() {
  std::size_t unawaited = 0;
  for (const auto& entry : answers_) unawaited += awaited_.count(entry.first) == 0 ? 1 : 0;
  // The map is ordered by id, so the lowest go first: with a bound of 2 and unawaited answers 3, 5
  // and 9, only 3 is dropped.
  for (auto it = answers_.begin(); it != answers_.end() && unawaited > max_unawaited_;) {
    if (awaited_.count(it->first) != 0) {
      ++it;
      continue;
    }
    it = answers_.erase(it);
    --unawaited;
  }
}

}  // namespace tessarin::platform::media::ffi
