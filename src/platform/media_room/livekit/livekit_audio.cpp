/*
 * Wraps the client's audio objects: a platform audio handle lists devices and makes recording
 * tracks, and each track owns the handles of its source and of itself. Every step is a request
 * through the shared FfiLibrary, and the destructors give the handles back. The objects keep a
 * reference to that library, which must outlive them.
 */
#include <algorithm>

#include "platform/media_room/livekit/livekit_objects.h"

namespace tessarin::platform::media::ffi {

// Takes over both handles; the caller must not drop them afterwards.
LiveKitAudioTrack::LiveKitAudioTrack(FfiLibrary& library, std::string name,
                                     std::uint64_t source_handle, std::uint64_t track_handle)
    : library_(library),
      name_(std::move(name)),
      source_handle_(source_handle),
      track_handle_(track_handle) {}

LiveKitAudioTrack::~LiveKitAudioTrack() {
  // The track goes before the source it was created from.
  library_.drop_handle(track_handle_);
  library_.drop_handle(source_handle_);
}

LiveKitPlatformAudio::LiveKitPlatformAudio(FfiLibrary& library, std::uint64_t handle)
    : library_(library), handle_(handle) {}

LiveKitPlatformAudio::~LiveKitPlatformAudio() {
  library_.drop_handle(handle_);
}

Result<std::vector<AudioDevice>> LiveKitPlatformAudio::recording_devices() {
  return devices(true);
}

Result<std::vector<AudioDevice>> LiveKitPlatformAudio::playout_devices() {
  return devices(false);
}

// One response carries both lists, so the flag only chooses which to read. An error reported
// inside the response fails the call just as a failed request does.
Result<std::vector<AudioDevice>> LiveKitPlatformAudio::devices(bool recording) {
  proto::FfiRequest request;
  request.mutable_get_audio_devices()->set_platform_audio_handle(handle_);
  TESSARIN_TRY_ASSIGN(auto response, library_.request(request));
  const proto::GetAudioDevicesResponse& answer = response.get_audio_devices();
  if (answer.has_error()) return fail(answer.error());
  const auto& listed = recording ? answer.recording_devices() : answer.playout_devices();
  std::vector<AudioDevice> devices;
  for (const auto& device : listed) {
    // Device indexes are 16-bit; a larger one cannot name a device.
    if (device.index() > 0xFFFF) continue;
    // The check above keeps this cast exact: 65536 would otherwise become 0 and name another
    // device.
    devices.push_back({static_cast<std::uint16_t>(device.index()), device.name(), device.guid()});
  }
  // Devices are returned by ascending index; any that share an index stay in the client's order.
  std::stable_sort(devices.begin(), devices.end(),
                   [](const AudioDevice& a, const AudioDevice& b) { return a.index < b.index; });
  return devices;
}

// Makes the source first, then a track on top of it. Until the track object exists, this method
// has to release the source itself on failure.
Result<std::shared_ptr<LocalAudioTrack>> LiveKitPlatformAudio::create_recording_track(
    std::string name) {
  proto::FfiRequest source_request;
  proto::NewAudioSourceRequest* source = source_request.mutable_new_audio_source();
  source->set_type(proto::AUDIO_SOURCE_PLATFORM);
  source->set_platform_audio_handle(handle_);
  // The device's built-in echo cancellation, gain control and noise suppression stay off: the
  // client's software voice processing does that work instead. Without prefer_hardware the
  // client prefers the built-in stages. On Linux the client runs its software processing on
  // every capture whatever these flags say, so they ask for what runs.
  proto::AudioSourceOptions* options = source->mutable_options();
  options->set_prefer_hardware(false);
  options->set_echo_cancellation(true);
  options->set_noise_suppression(true);
  options->set_auto_gain_control(true);
  TESSARIN_TRY_ASSIGN(auto source_response, library_.request(source_request));
  std::uint64_t source_handle = source_response.new_audio_source().source().handle().id();
  // An absent source or handle in the response also reads as 0, so this covers a response without
  // a source.
  if (source_handle == 0) return fail("the client made no audio source");

  proto::FfiRequest track_request;
  track_request.mutable_create_audio_track()->set_name(name);
  track_request.mutable_create_audio_track()->set_source_handle(source_handle);
  // The result is kept instead of returning at once on failure, because the source handle must be
  // dropped first.
  auto track_response = library_.request(track_request);
  std::uint64_t track_handle =
      track_response.ok() ? track_response->create_audio_track().track().handle().id() : 0;
  // Zero stands for both a failed request and a response without a track; the message below tells
  // them apart.
  if (track_handle == 0) {
    library_.drop_handle(source_handle);
    return fail(track_response.ok() ? std::string("the client made no audio track")
                                    : track_response.error());
  }
  // From here the track owns both handles, and they are released with its last shared_ptr.
  return std::shared_ptr<LocalAudioTrack>(
      std::make_shared<LiveKitAudioTrack>(library_, std::move(name), source_handle, track_handle));
}

}  // namespace tessarin::platform::media::ffi
