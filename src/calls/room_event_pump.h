// The event pump of one native call session: it reads the room's event stream and tells the
// page by "call://event" what kind of change happened ({callId, handle, kind}); the page then
// re-reads the whole state. It stops after forwarding "disconnected", when the stream ends, or
// when it is aborted; an aborted pump emits nothing more.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "common/app_handle.h"
#include "common/json_value.h"
#include "platform/media_room/room_event_stream.h"

namespace tessarin::calls {

// The kind the page sees for a room event, or nothing for an event that is not forwarded.
std::optional<std::string_view> call_event_kind(platform::media::RoomEventKind kind);
// {"callId", "handle", "kind"}, keys in sorted order.
json::Ordered call_event_payload(std::string_view call_id, std::string_view handle,
                                 std::string_view kind);

class RoomEventPump {
 public:
  RoomEventPump(std::shared_ptr<platform::media::RoomEventStream> events, AppHandle& app,
                std::string handle, std::string call_id);
  // Stops the pump: once abort returns, no further event is emitted.
  void abort();
  bool finished() const;

  // The task's body (run_room_event_pump).
  void run();

 private:
  std::shared_ptr<platform::media::RoomEventStream> events_;
  AppHandle& app_;
  std::string handle_;
  std::string call_id_;
  mutable std::mutex mutex_;  // held while emitting, so abort waits for an emission in flight
  bool aborted_ = false;
  bool finished_ = false;
};

// Spawns the pump's body on the shared async runtime and answers the task's handle.
std::shared_ptr<RoomEventPump> spawn_room_event_pump(
    std::shared_ptr<platform::media::RoomEventStream> events, AppHandle& app, std::string handle,
    std::string call_id);

}  // namespace tessarin::calls
