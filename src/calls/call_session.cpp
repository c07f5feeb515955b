#include "calls/call_session.h"

#include <openssl/rand.h>

#include <array>

#include "calls/room_key_decoder.h"
#include "common/json_write.h"
#include "common/log.h"
#include "common/uuid.h"

namespace tessarin::calls {
namespace media = platform::media;

namespace {

constexpr std::string_view kRatchetSalt = "LKFrameEncryptionKey";
constexpr int kRatchetWindowSize = 16;
constexpr int kFailureTolerance = -1;
constexpr int kKeyRingSize = 16;
constexpr std::string_view kMicrophoneTrackName = "mic";

NativeCallParticipantState participant_entry(const media::Participant& participant, bool is_local,
                                             bool is_muted) {
  return NativeCallParticipantState{participant.identity, participant.name, is_local,
                                    participant.speaking, is_muted};
}

bool microphone_muted(const media::Participant& participant) {
  for (const auto& publication : participant.publications) {
    if (publication.source == media::TrackSource::kMicrophone && publication.muted) return true;
  }
  return false;
}

}  // namespace

std::string new_session_handle() {
  std::array<std::uint8_t, 16> bytes{};
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
    // The generator does not fail once seeded; should it, a handle must still be unique enough
    // to tell sessions apart, and it protects nothing.
    log_line("calls", "random generator failed while naming a session");
  }
  return "sess_" + uuid_v4_text(bytes);
}

media::FrameEncryption frame_encryption_for(const SecureString& room_key_b64) {
  media::KeyProviderOptions options;
  options.ratchet_salt.assign(kRatchetSalt.begin(), kRatchetSalt.end());
  options.ratchet_window_size = kRatchetWindowSize;
  options.failure_tolerance = kFailureTolerance;
  options.key_ring_size = kKeyRingSize;
  options.key_derivation = media::KeyDerivation::kPbkdf2;
  media::SharedKeyProvider provider(std::move(options));
  const std::string& text = room_key_b64.str();
  provider.set_shared_key(0, SecureBytes(text.begin(), text.end()));
  return media::FrameEncryption{media::EncryptionType::kGcm, std::move(provider)};
}

std::vector<NativeCallParticipantState> collect_call_participants(const media::MediaRoom& room,
                                                                  bool muted) {
  std::vector<NativeCallParticipantState> participants;
  participants.push_back(participant_entry(room.local_participant(), true, muted));
  for (const auto& remote : room.remote_participants()) {
    participants.push_back(participant_entry(remote, false, microphone_muted(remote)));
  }
  return participants;
}

NativeCallSessionState build_call_snapshot(const ActiveCallSession& session) {
  NativeCallSessionState snapshot;
  snapshot.handle = session.handle;
  snapshot.call_id = session.call_id;
  snapshot.muted = session.muted;
  snapshot.e2ee_enabled = session.e2ee_enabled;
  snapshot.connection_state =
      std::string(media::connection_state_name(session.room->connection_state()));
  snapshot.participants = collect_call_participants(*session.room, session.muted);
  return snapshot;
}

void end_call_session(CallState& state) {
  if (!state.session) return;
  ActiveCallSession session = std::move(*state.session);
  state.session.reset();
  // The pump goes first, so nothing the close causes reaches the page.
  if (session.pump) session.pump->abort();
  if (session.room) (void)session.room->close();
  {
    NamedLock keys(state.keys_mutex, "call keys");
    state.keys.clear_room_keys(session.call_id);
  }
}

CallResult<NativeCallSessionState> start_call_session(CallState& state, AppHandle& app,
                                                      const CallSessionStartRequest& request) {
  {
    NamedLock lock(state.session_mutex);
    end_call_session(state);
  }

  media::RoomOptions options;  // the client's defaults
  bool e2ee_enabled = false;
  if (request.use_e2ee || request.e2ee_required) {
    std::optional<SecureString> key;
    {
      NamedLock keys(state.keys_mutex, "call keys");
      key = state.keys.get_room_key(request.call_id);
    }
    if (!key) return fail(CallError::key_missing(request.call_id));
    auto decoded = decode_room_key_b64(key->str());
    if (!decoded.ok()) return fail(CallError::invalid_room_key(decoded.error()));
    if (decoded->size() != 32) {
      return fail(
          CallError::invalid_room_key("expected 32 bytes, got " + std::to_string(decoded->size())));
    }
    options.encryption = frame_encryption_for(*key);
    e2ee_enabled = true;
  }

  if (!state.media) return fail(CallError::native_livekit("no media-room client"));
  auto connected = state.media->connect(request.livekit_url, request.routing_token, options);
  options.encryption.reset();
  if (!connected.ok()) return fail(CallError::native_livekit(connected.error()));
  // Released without a close, the client keeps the joined room alive: the others would see a
  // participant without a microphone for as long as the server keeps it. Leave before failing.
  auto leave_and_fail = [&connected](std::string text) -> CallResult<NativeCallSessionState> {
    (void)connected->room->close();
    return fail(CallError::native_livekit(std::move(text)));
  };
  auto audio = state.media->platform_audio();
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
  session.pump = spawn_room_event_pump(connected->events, app, session.handle, session.call_id);
  session.e2ee_enabled = e2ee_enabled;
  NativeCallSessionState snapshot = build_call_snapshot(session);
  {
    NamedLock lock(state.session_mutex);
    // A start that overlapped this one stored its session meanwhile: end it properly rather
    // than leave its room connected.
    end_call_session(state);
    state.session = std::move(session);
  }
  (void)app.emit("call://state", json::write_value(snapshot));
  (void)app.emit("call://participants", json::write_value(snapshot.participants));
  return snapshot;
}

CallResult<void> set_call_session_muted(CallState& state, bool muted) {
  NamedLock lock(state.session_mutex);
  if (!state.session) return fail(CallError::internal("no active session"));
  media::MediaRoom& room = *state.session->room;
  for (const auto& publication : room.local_participant().publications) {
    if (publication.source != media::TrackSource::kMicrophone) continue;
    auto changed = room.set_local_publication_muted(publication.sid, muted);
    if (!changed.ok()) log_line("calls", "mute of the microphone failed: " + changed.error());
  }
  state.session->muted = muted;
  return {};
}

void disconnect_call_session(CallState& state) {
  NamedLock lock(state.session_mutex);
  end_call_session(state);
}

CallResult<NativeCallSessionState> get_call_session_state(CallState& state,
                                                          std::string_view handle) {
  NamedLock lock(state.session_mutex);
  if (!state.session) return fail(CallError::internal("no active session"));
  if (handle != state.session->handle) return fail(CallError::internal("session handle mismatch"));
  return build_call_snapshot(*state.session);
}

}  // namespace tessarin::calls
