/*
 * Hands room events from the pushing side to a waiting reader through a queue, with one mutex
 * guarding both the queue and the closed flag.
 */
#include "platform/media_room/room_event_stream.h"

namespace tessarin::platform::media {

void RoomEventStream::push(RoomEvent event) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (closed_) return;
    queue_.push_back(std::move(event));
  }
  wake_.notify_one();
}

void RoomEventStream::close() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
  }
  wake_.notify_all();
}

std::optional<RoomEvent> RoomEventStream::next() {
  std::unique_lock<std::mutex> lock(mutex_);
  // The predicate covers spurious wakeups and a push or close that came before the wait.
  wake_.wait(lock, [this] { return closed_ || !queue_.empty(); });
  if (queue_.empty()) return std::nullopt;
  RoomEvent event = std::move(queue_.front());
  queue_.pop_front();
  return event;
}

bool RoomEventStream::closed() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return closed_;
}

}  // namespace tessarin::platform::media
