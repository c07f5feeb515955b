/*
 * Runs a joined room: requests go out to the library, and events come back through the sink
 * registered for the room handle. Publishing and closing are asynchronous in the library, so they
 * send a request and block until its callback arrives. The mutex is held just around state access,
 * not across requests or waits, because on_room_event needs the same mutex. Destruction first cuts
 * off events, then drops the handles the room holds.
 */
#include "platform/media_room/livekit/livekit_objects.h"
#include "platform/media_room/livekit/proto_conversion.h"

namespace tessarin::platform::media::ffi {

LiveKitRoom::LiveKitRoom(FfiLibrary& library, const proto::ConnectCallback::Result& joined,
                         std::shared_ptr<RoomEventStream> events)
    : library_(library), events_(std::move(events)), state_(joined) {
  // Registers a raw pointer to this object, which is why the destructor must unregister it. state_
  // is already initialized here, so its handle can be used.
  library_.add_room_sink(state_.room_handle(), this);
}

LiveKitRoom::~LiveKitRoom() {
  // Unregistering comes first, before the stream is closed and the state taken apart.
  library_.remove_room_sink(state_.room_handle());
  events_->close();
  std::vector<std::uint64_t> handles;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Handles already replaced or retired by events go first, followed by those still in use.
    handles = std::move(released_);
    auto held = state_.all_handles();
    handles.insert(handles.end(), held.begin(), held.end());
  }
  // The published tracks release their own handles after the room's.
  for (std::uint64_t handle : handles) library_.drop_handle(handle);
}

Status LiveKitRoom::start_events() {
  proto::FfiRequest request;
  request.mutable_ready_for_room_event()->set_room_handle(state_.room_handle());
  TESSARIN_TRY_VOID(library_.request(request));
  return {};
}

std::string LiveKitRoom::name() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return state_.name();
}

ConnectionState LiveKitRoom::connection_state() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return state_.connection_state();
}

Participant LiveKitRoom::local_participant() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return state_.local_participant();
}

std::vector<Participant> LiveKitRoom::remote_participants() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return state_.remote_participants();
}

Status LiveKitRoom::publish_track(const std::shared_ptr<LocalAudioTrack>& track,
                                  const PublishOptions& options) {
  // A null track also yields null here and is refused with the same message.
  auto* own_track = dynamic_cast<LiveKitAudioTrack*>(track.get());
  if (own_track == nullptr) return fail("the track was not made by this client");
  std::uint64_t async_id = library_.next_async_id();
  proto::FfiRequest request;
  proto::PublishTrackRequest* publish = request.mutable_publish_track();
  {
    // This scope ends before the request, so events can be applied while the callback is awaited.
    std::lock_guard<std::mutex> lock(mutex_);
    publish->set_local_participant_handle(state_.local_participant_handle());
  }
  publish->set_track_handle(own_track->track_handle());
  fill_publish_options(options, *publish->mutable_options());
  publish->set_request_async_id(async_id);
  auto response = library_.request(request);
  if (!response.ok()) {
    // No answer will be collected for this id, so its callback is withdrawn.
    library_.forget_callback(async_id);
    return fail(response.error());
  }
  TESSARIN_TRY_ASSIGN(proto::FfiEvent event,
                      library_.wait_callback(response->publish_track().async_id()));
  const proto::PublishTrackCallback& answer = event.publish_track();
  if (answer.has_error()) return fail(answer.error());
  if (!answer.has_publication()) return fail("the client answered no publication");
  std::lock_guard<std::mutex> lock(mutex_);
  // The publication is recorded from the callback; the matching local-published event is merely
  // reported and adds no entry.
  state_.add_local_publication(answer.publication(), own_track->track_handle());
  published_.push_back(track);
  return {};
}

Status LiveKitRoom::set_local_publication_muted(std::string_view publication_sid, bool muted) {
  std::optional<std::uint64_t> track_handle;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Empty when no local publication has this sid, which is kept apart from a handle value.
    track_handle = state_.local_track_handle(publication_sid);
  }
  if (!track_handle) return fail("no local publication " + std::string(publication_sid));
  proto::FfiRequest request;
  request.mutable_local_track_mute()->set_track_handle(*track_handle);
  request.mutable_local_track_mute()->set_mute(muted);
  TESSARIN_TRY_ASSIGN(auto response, library_.request(request));
  std::lock_guard<std::mutex> lock(mutex_);
  // Stores the mute state the library reports, which need not be the one requested.
  state_.set_local_publication_muted(publication_sid, response.local_track_mute().muted());
  return {};
}

// Disconnects and waits for the answer. A refused request leaves the room open, so close can be
// tried again. A failed wait is returned as an error, but the room is still marked disconnected
// and closed.
Status LiveKitRoom::close() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (closed_) return {};
  }
  std::uint64_t async_id = library_.next_async_id();
  proto::FfiRequest request;
  request.mutable_disconnect()->set_room_handle(state_.room_handle());
  request.mutable_disconnect()->set_request_async_id(async_id);
  auto response = library_.request(request);
  if (!response.ok()) {
    library_.forget_callback(async_id);
    return fail(response.error());
  }
  auto answered = library_.wait_callback(response->disconnect().async_id());
  std::lock_guard<std::mutex> lock(mutex_);
  state_.set_connection_state(ConnectionState::kDisconnected);
  closed_ = true;
  if (!answered.ok()) return fail(answered.error());
  return {};
}

void LiveKitRoom::on_room_event(const proto::RoomEvent& event) {
  RoomEvent mapped;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Only the state change needs the lock; the push below happens after it is released, so a slow
    // stream does not hold up the getters.
    mapped = state_.apply(event, released_);
  }
  // The end marker closes the stream and is not delivered as an event itself.
  if (mapped.kind == RoomEventKind::kEndOfStream) {
    events_->close();
    return;
  }
  events_->push(std::move(mapped));
}

}  // namespace tessarin::platform::media::ffi
