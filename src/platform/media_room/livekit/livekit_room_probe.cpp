// The test hooks of the LiveKit room: decoded remote audio through the client's audio streams,
// and the encryption states from its room events.
#include <cmath>
#include <thread>

#include "platform/media_room/livekit/livekit_objects.h"

namespace tessarin::platform::media {

// Gives null for a room of another implementation, so callers must check the result.
RoomMediaProbe* room_media_probe(MediaRoom& room) {
  return dynamic_cast<ffi::LiveKitRoom*>(&room);
}

namespace ffi {

namespace {

// Running totals that the audio callbacks add to and remote_audio_rms reads at the end, under its
// own mutex rather than the room's.
struct Energy {
  std::mutex mutex;
  double sum_squares = 0;
  std::uint64_t samples = 0;
};

}  // namespace

// Opens a mono stream on each subscribed audio track of the participant, blocks for the window,
// then returns the root mean square over the pooled samples, in 16-bit sample units. Samples 300
// and -300 give a sum of 180000, a mean of 90000 and a result of 300.
Result<double> LiveKitRoom::remote_audio_rms(std::string_view identity,
                                             std::chrono::milliseconds window) {
  std::vector<std::uint64_t> tracks;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    tracks = state_.subscribed_audio_tracks(identity);
  }
  if (tracks.empty()) return fail("no subscribed audio track of " + std::string(identity));
  auto energy = std::make_shared<Energy>();
  std::vector<std::uint64_t> streams;
  for (std::uint64_t track : tracks) {
    proto::FfiRequest request;
    proto::NewAudioStreamRequest* stream = request.mutable_new_audio_stream();
    stream->set_track_handle(track);
    stream->set_type(proto::AUDIO_STREAM_NATIVE);
    stream->set_sample_rate(48000);
    stream->set_num_channels(1);
    auto response = library_.request(request);
    // Zero stands for a failed request as well as a missing handle; that track is skipped and the
    // others still count.
    std::uint64_t handle = response.ok() ? response->new_audio_stream().stream().handle().id() : 0;
    if (handle == 0) continue;
    library_.add_audio_sink(
        handle, [energy](const std::int16_t* samples, std::size_t count, std::uint32_t) {
          std::lock_guard<std::mutex> lock(energy->mutex);
          for (std::size_t i = 0; i < count; ++i) {
            energy->sum_squares += static_cast<double>(samples[i]) * samples[i];
          }
          energy->samples += count;
        });
    streams.push_back(handle);
  }
  if (streams.empty()) return fail("the client opened no audio stream");
  std::this_thread::sleep_for(window);
  for (std::uint64_t handle : streams) {
    // The sink is detached before the stream behind it is dropped.
    library_.remove_audio_sink(handle);
    library_.drop_handle(handle);
  }
  std::lock_guard<std::mutex> lock(energy->mutex);
  // Without samples the result is 0.0, which avoids dividing by zero but looks the same as
  // silence.
  return energy->samples == 0 ? 0.0 : std::sqrt(energy->sum_squares / energy->samples);
}

std::map<std::string, std::string> LiveKitRoom::encryption_states() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return state_.encryption_states();
}

}  // namespace ffi
}  // namespace tessarin::platform::media
