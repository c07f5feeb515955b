/*
 * Forwards a room's events to the page from a detached task until the room disconnects, the stream
 * ends or the pump is aborted. The task waits for an event without the mutex, then checks the
 * abort flag and emits while holding it. Abort sets that flag under the same mutex and closes the
 * stream to wake a waiting task. The task shares ownership of the pump, but the application handle
 * is only a reference and must outlive it.
 */
#include "calls/room_event_pump.h"

#include "platform/runtime/async_runtime.h"

namespace tessarin::calls {

using platform::media::RoomEventKind;

// The names are literals, so the returned views stay valid. Kinds without a case give nothing, and
// run then skips the event.
std::optional<std::string_view> call_event_kind(RoomEventKind kind) {
  switch (kind) {
    case RoomEventKind::kParticipantConnected:
      return "participant_connected";
    case RoomEventKind::kParticipantDisconnected:
      return "participant_disconnected";
    case RoomEventKind::kTrackMuted:
      return "track_muted";
    case RoomEventKind::kTrackUnmuted:
      return "track_unmuted";
    case RoomEventKind::kActiveSpeakersChanged:
      return "active_speakers";
    case RoomEventKind::kConnectionStateChanged:
      return "connection_state";
    case RoomEventKind::kDisconnected:
      return "disconnected";
    default:
      return std::nullopt;
  }
}

json::Ordered call_event_payload(std::string_view call_id, std::string_view handle,
                                 std::string_view kind) {
  json::Ordered payload = json::Ordered::object();
  payload["callId"] = std::string(call_id);
  payload["handle"] = std::string(handle);
  payload["kind"] = std::string(kind);
  return payload;
}

RoomEventPump::RoomEventPump(std::shared_ptr<platform::media::RoomEventStream> events,
                             AppHandle& app, std::string handle, std::string call_id)
    : events_(std::move(events)),
      app_(app),
      handle_(std::move(handle)),
      call_id_(std::move(call_id)) {}

// The flag is set before the stream is closed, so a pump woken by the close already finds it. Must
// not be called from inside an emission on the pump's own thread: run holds the non-recursive
// mutex there.
void RoomEventPump::abort() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    aborted_ = true;
  }
  // Wakes the pump if it waits for the next event.
  events_->close();
}

bool RoomEventPump::finished() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return finished_;
}

void RoomEventPump::run() {
  while (true) {
    // Waits without the mutex; otherwise abort could not set its flag while the room is quiet.
    std::optional<platform::media::RoomEvent> event = events_->next();
    std::lock_guard<std::mutex> lock(mutex_);
    // An event that was already read when the abort came is dropped here.
    if (aborted_ || !event) break;
    std::optional<std::string_view> kind = call_event_kind(event->kind);
    if (!kind) continue;
    // A failure to emit is ignored.
    (void)app_.emit("call://event", call_event_payload(call_id_, handle_, *kind));
    // Tested after the emission, so the page still hears of the disconnect.
    if (event->kind == RoomEventKind::kDisconnected) break;
  }
  // Nothing reads the stream any more; later events of the room are dropped.
  events_->close();
  // The loop's lock ended with its scope, so this is a fresh one. Once finished answers true, the
  // stream has been closed and nothing more is emitted.
  std::lock_guard<std::mutex> lock(mutex_);
  finished_ = true;
}

std::shared_ptr<RoomEventPump> spawn_room_event_pump(
    std::shared_ptr<platform::media::RoomEventStream> events, AppHandle& app, std::string handle,
    std::string call_id) {
  auto pump = std::make_shared<RoomEventPump>(std::move(events), app, std::move(handle),
                                              std::move(call_id));
  // The captured pointer keeps the pump alive until run returns, even if the session has let go of
  // it.
  platform::spawn_detached([pump] { pump->run(); });
  return pump;
}

}  // namespace tessarin::calls
