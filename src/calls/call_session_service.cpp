/*
 * Runs the life of the single call session kept in the shared call state. A start ends the earlier
 * session under the session lock, then fetches the key, joins the room and publishes the
 * microphone without that lock, and takes it again only to store the result. The other commands
 * hold the lock for their whole run and see a session only once it has been stored. State and
 * participants are emitted after the lock is released.
 */
#include "calls/call_session_service.h"

#include <optional>
#include <string>

#include "calls/call_session.h"
#include "calls/room_key_decoder.h"
#include "common/json_write.h"
#include "common/log.h"

namespace tessarin::calls {
namespace media = platform::media;

namespace {

constexpr std::string_view kMicrophoneTrackName = "mic";

}  // namespace

CallResult<NativeCallSessionState> CallSessionService::start(
    const CallSessionStartRequest& request) {
  {
    // The earlier session is ended before anything in the request is checked, so it is gone even
    // when this start then fails. The lock ends with this block; otherwise the other session
    // commands would wait for the whole join.
    NamedLock lock(state_.session_mutex);
    end_call_session(state_);
  }

  media::RoomOptions options;  // the client's defaults
  bool e2ee_enabled = false;
  // Either flag asks for encryption and both are handled alike: without a usable key the start
  // fails rather than joining unencrypted.
  if (request.use_e2ee || request.e2ee_required) {
    std::optional<SecureString> key;
    {
      // Held for the lookup only, so that key commands are not blocked while the room connects.
      NamedLock keys(state_.keys_mutex, "call keys");
      key = state_.keys.get_room_key(request.call_id);
    }
    if (!key) return fail(CallError::key_missing(request.call_id));
    // Decoding serves as a check; the encryption below is built from the text. A 24-character text
    // ending in "==" decodes well but is refused with "expected 32 bytes, got 16".
    auto decoded = decode_room_key_b64(key->str());
    if (!decoded.ok()) return fail(CallError::invalid_room_key(decoded.error()));
    if (decoded->size() != 32) {
      return fail(
          CallError::invalid_room_key("expected 32 bytes, got " + std::to_string(decoded->size())));
    }
    options.encryption = frame_encryption_for(*key);
    e2ee_enabled = true;
  }

  if (!state_.media) return fail(CallError::native_livekit("no media-room client"));
  auto connected = state_.media->connect(request.livekit_url, request.routing_token, options);
  // Drops the key provider held in these options as soon as connect returns, ahead of the result
  // check so that a failed join drops it too.
  options.encryption.reset();
  if (!connected.ok()) return fail(CallError::native_livekit(connected.error()));
  // Released without a close, the client keeps the joined room alive: the others would see a
  // participant without a microphone for as long as the server keeps it. Leave before failing.
  auto leave_and_fail = [&connected](std::string text) -> CallResult<NativeCallSessionState> {
    (void)connected->room->close();
    return fail(CallError::native_livekit(std::move(text)));
  };
  // From here on the room is joined, so each failure up to the publishing has to go through
  // leave_and_fail.
  auto audio = state_.media->platform_audio();
  if (!audio.ok()) return leave_and_fail("platform audio: " + audio.error());
  auto track = (*audio)->create_recording_track(std::string(kMicrophoneTrackName));
  if (!track.ok()) return leave_and_fail("publish mic: " + track.error());
  media::PublishOptions publish;  // the client's defaults, as a microphone
  publish.source = media::TrackSource::kMicrophone;
  auto published = connected->room->publish_track(*track, publish);
  if (!published.ok()) return leave_and_fail("publish mic: " + published.error());

  ActiveCallSession session;
  session.handle = new_session_handle();
  session.call_id = request.call_id;
  session.room = connected->room;
  session.audio = *audio;
  session.pump = spawn_room_event_pump(connected->events, app_, session.handle, session.call_id);
  session.e2ee_enabled = e2ee_enabled;
  // Taken while the session is still local: it is moved into the slot below, and the events and
  // the answer use this copy without the lock.
  NativeCallSessionState snapshot = build_call_snapshot(session);
  {
    NamedLock lock(state_.session_mutex);
    // A start that overlapped this one stored its session meanwhile: end it properly rather
    // than leave its room connected.
    end_call_session(state_);
    // Stored under the same lock that covered the ending above, so no other start can fill the
    // slot in between.
    state_.session = std::move(session);
  }
  (void)app_.emit("call://state", json::write_value(snapshot));
  (void)app_.emit("call://participants", json::write_value(snapshot.participants));
  return snapshot;
}

// Goes through all microphone publications and leaves other sources alone; a failed change is
// logged and the loop carries on. The session's flag takes the requested value, which later
// snapshots report for the local participant.
CallResult<void> CallSessionService::set_muted(const CallSessionMuteRequest& request) {
  NamedLock lock(state_.session_mutex);
  if (!state_.session) return fail(CallError::internal("no active session"));
  media::MediaRoom& room = *state_.session->room;
  for (const auto& publication : room.local_participant().publications) {
    if (publication.source != media::TrackSource::kMicrophone) continue;
    auto changed = room.set_local_publication_muted(publication.sid, request.muted);
    if (!changed.ok()) log_line("calls", "mute of the microphone failed: " + changed.error());
  }
  state_.session->muted = request.muted;
  return {};
}

// Succeeds on an empty slot as well. The lock stays held while the room closes, so other session
// commands wait for that.
CallResult<void> CallSessionService::disconnect() {
  NamedLock lock(state_.session_mutex);
  end_call_session(state_);
  return {};
}

CallResult<NativeCallSessionState> CallSessionService::get_state(
    const CallSessionGetStateRequest& request) {
  NamedLock lock(state_.session_mutex);
  if (!state_.session) return fail(CallError::internal("no active session"));
  // A page still holding the handle of a replaced session gets an error instead of the state of a
  // different call.
  if (request.handle != state_.session->handle)
    return fail(CallError::internal("session handle mismatch"));
  return build_call_snapshot(*state_.session);
}

}  // namespace tessarin::calls
