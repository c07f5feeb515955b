// The LiveKit-backed media room objects (used by livekit_client.cpp).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/media_room/livekit/ffi_library.h"
#include "platform/media_room/livekit/room_state.h"
#include "platform/media_room/media_room.h"
#include "platform/media_room/room_probe.h"

namespace tessarin::platform::media::ffi {

// A local audio track known to the library by number. LiveKitRoom::publish_track accepts just this
// implementation of LocalAudioTrack, because it needs the track handle.
class LiveKitAudioTrack final : public LocalAudioTrack {
 public:
  LiveKitAudioTrack(FfiLibrary& library, std::string name, std::uint64_t source_handle,
                    std::uint64_t track_handle);
  ~LiveKitAudioTrack() override;
  const std::string& name() const override { return name_; }
  // Sent in the publish request and then stored with the publication, where muting looks it up.
  std::uint64_t track_handle() const { return track_handle_; }

 private:
  // A plain reference, not ownership: the library must outlive the track.
  FfiLibrary& library_;
  std::string name_;
  std::uint64_t source_handle_;
  std::uint64_t track_handle_;
};

// Wraps the handle that LiveKitClient::platform_audio receives in the library's answer.
class LiveKitPlatformAudio final : public PlatformAudio {
 public:
  LiveKitPlatformAudio(FfiLibrary& library, std::uint64_t handle);
  ~LiveKitPlatformAudio() override;
  Result<std::vector<AudioDevice>> recording_devices() override;
  Result<std::vector<AudioDevice>> playout_devices() override;
  Result<std::shared_ptr<LocalAudioTrack>> create_recording_track(std::string name) override;

 private:
  Result<std::vector<AudioDevice>> devices(bool recording);

  FfiLibrary& library_;
  std::uint64_t handle_;
};

// A joined room. Library events enter through on_room_event, change state_ under the mutex and
// leave through events_; the getters return copies taken under the same mutex.
class LiveKitRoom final : public MediaRoom, public RoomMediaProbe, public RoomEventSink {
 public:
  LiveKitRoom(FfiLibrary& library, const proto::ConnectCallback::Result& joined,
              std::shared_ptr<RoomEventStream> events);
  ~LiveKitRoom() override;

  // Starts the delivery of room events (the client holds them back until then).
  Status start_events();

  std::string name() const override;
  ConnectionState connection_state() const override;
  Participant local_participant() const override;
  std::vector<Participant> remote_participants() const override;
  Status publish_track(const std::shared_ptr<LocalAudioTrack>& track,
                       const PublishOptions& options) override;
  Status set_local_publication_muted(std::string_view publication_sid, bool muted) override;
  Status close() override;

  Result<double> remote_audio_rms(std::string_view identity,
                                  std::chrono::milliseconds window) override;
  std::map<std::string, std::string> encryption_states() const override;

  void on_room_event(const proto::RoomEvent& event) override;

 private:
  FfiLibrary& library_;
  // Shared with the caller through ConnectedRoom, so the stream can outlive the room.
  std::shared_ptr<RoomEventStream> events_;
  // Guards the members below it, and is mutable so const getters can lock it. The room handle is
  // read without it, since it is set at construction and events leave it alone.
  mutable std::mutex mutex_;
  RoomState state_;
  // Keeps published tracks alive as long as the room, even if the caller lets go of them.
  std::vector<std::shared_ptr<LocalAudioTrack>> published_;
  std::vector<std::uint64_t> released_;  // handles to drop outside the lock
  // Set once a disconnect request was accepted and its wait ended; later calls to close then
  // return at once.
  bool closed_ = false;
};

}  // namespace tessarin::platform::media::ffi
