// The media-room client for LiveKit servers, as the call session and the console probe use it:
// connect to a room (optionally with frame encryption from a shared key), read the room's event
// stream and its participants, publish a local audio track fed by the platform audio device
// module, mute local publications and close the room. The real implementation drives the LiveKit
// client library through its C interface; tests use fakes.
//
// Every operation blocks its caller until the client has answered. Errors are the client's own
// messages.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "common/secure_bytes.h"
#include "platform/media_room/room_event_stream.h"
#include "platform/media_room/room_types.h"

namespace tessarin::platform::media {

enum class EncryptionType { kNone, kGcm, kCustom };
enum class KeyDerivation { kPbkdf2, kHkdf };

struct KeyProviderOptions {
  SecureBytes ratchet_salt;
  int ratchet_window_size = 0;
  int failure_tolerance = 0;
  int key_ring_size = 0;
  KeyDerivation key_derivation = KeyDerivation::kPbkdf2;
};

// A key provider in shared-key mode: one key for every participant, kept per key index.
class SharedKeyProvider {
 public:
  explicit SharedKeyProvider(KeyProviderOptions options) : options_(std::move(options)) {}
  void set_shared_key(int key_index, SecureBytes key) { keys_[key_index] = std::move(key); }
  const KeyProviderOptions& options() const { return options_; }
  const std::map<int, SecureBytes>& shared_keys() const { return keys_; }

 private:
  KeyProviderOptions options_;
  std::map<int, SecureBytes> keys_;
};

struct FrameEncryption {
  EncryptionType type = EncryptionType::kGcm;
  SharedKeyProvider key_provider;
};

// The client's default room options: remote tracks subscribed automatically, adaptive stream
// off, no encryption.
struct RoomOptions {
  bool auto_subscribe = true;
  bool adaptive_stream = false;
  std::optional<FrameEncryption> encryption;
};

// The client's default publish options: no fixed encoding, DTX, RED and simulcast on, an empty
// stream name, source unknown.
struct PublishOptions {
  std::optional<std::uint64_t> audio_max_bitrate;
  bool dtx = true;
  bool red = true;
  bool simulcast = true;
  TrackSource source = TrackSource::kUnknown;
  std::string stream;
};

struct AudioDevice {
  std::uint16_t index = 0;
  std::string name;
  std::string id;
};

// A local track that can be published.
class LocalAudioTrack {
 public:
  virtual ~LocalAudioTrack() = default;
  virtual const std::string& name() const = 0;
};

// The platform audio device module (PulseAudio here), with recording and playout enabled and
// the device's own echo cancellation, gain control and noise suppression off. While one handle
// is alive, acquiring it again yields the same module.
class PlatformAudio {
 public:
  virtual ~PlatformAudio() = default;
  // Device lists in index order.
  virtual Result<std::vector<AudioDevice>> recording_devices() = 0;
  virtual Result<std::vector<AudioDevice>> playout_devices() = 0;
  // A local audio track whose samples come from the module's recording device.
  virtual Result<std::shared_ptr<LocalAudioTrack>> create_recording_track(std::string name) = 0;
};

// One joined room. Its state is what the connect answer and the room events since then said.
class MediaRoom {
 public:
  virtual ~MediaRoom() = default;
  virtual std::string name() const = 0;
  virtual ConnectionState connection_state() const = 0;
  virtual Participant local_participant() const = 0;
  // In the order the client learnt of them.
  virtual std::vector<Participant> remote_participants() const = 0;
  virtual Status publish_track(const std::shared_ptr<LocalAudioTrack>& track,
                               const PublishOptions& options) = 0;
  // Mutes or unmutes one publication of the local participant.
  virtual Status set_local_publication_muted(std::string_view publication_sid, bool muted) = 0;
  // Leaves the room and waits until the client has closed it.
  virtual Status close() = 0;
};

struct ConnectedRoom {
  std::shared_ptr<MediaRoom> room;
  // The receiving end of the room's unbounded event stream. It ends when the room is released.
  std::shared_ptr<RoomEventStream> events;
};

class MediaRoomClient {
 public:
  virtual ~MediaRoomClient() = default;
  virtual Result<ConnectedRoom> connect(std::string_view url, std::string_view token,
                                        const RoomOptions& options) = 0;
  virtual Result<std::shared_ptr<PlatformAudio>> platform_audio() = 0;
};

}  // namespace tessarin::platform::media
