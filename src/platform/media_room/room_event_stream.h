// An unbounded stream of room events between the room (which pushes) and one reader (which
// waits). The stream ends when either side closes it; a reader first gets what was queued
// before the end.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

#include "platform/media_room/room_types.h"

namespace tessarin::platform::media {

class RoomEventStream {
 public:
  // Queues an event; dropped once the stream has ended.
  void push(RoomEvent event);
  // Ends the stream and wakes the reader.
  void close();
  // Waits for the next event; nullopt once the stream has ended and nothing is left.
  std::optional<RoomEvent> next();
  bool closed() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<RoomEvent> queue_;
  bool closed_ = false;
};

}  // namespace tessarin::platform::media
