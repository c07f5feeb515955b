// Test hooks of a joined room: what the client decoded from the other participants. The product
// never uses them; the tests of real calls read through them what a user would hear and whether
// the frames of each participant decrypted.
#pragma once

#include <chrono>
#include <map>
#include <string>
#include <string_view>

#include "common/result.h"
#include "platform/media_room/media_room.h"

namespace tessarin::platform::media {

class RoomMediaProbe {
 public:
  virtual ~RoomMediaProbe() = default;
  // Root mean square (16-bit sample scale) of the audio decoded from `identity`'s subscribed
  // audio tracks during `window`; 0 when nothing decoded. Blocks for `window`. Fails when the
  // participant has no subscribed audio track.
  virtual Result<double> remote_audio_rms(std::string_view identity,
                                          std::chrono::milliseconds window) = 0;
  // The last frame-encryption state the client reported for each participant identity, by the
  // client's name for it ("OK", "DECRYPTION_FAILED", "MISSING_KEY", ...).
  virtual std::map<std::string, std::string> encryption_states() const = 0;
};

// The probe of a room made by the LiveKit client; null for any other room.
RoomMediaProbe* room_media_probe(MediaRoom& room);

}  // namespace tessarin::platform::media
