// An in-memory media-room client for tests: rooms that answer what the test set up, record what
// was asked of them, and let the test push room events.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/media_room/media_room.h"

namespace tessarin::testing {

namespace media = platform::media;

// Stands in for the media-room library with objects held in memory. A test prepares next_room and
// the optional error fields, the code under test connects through the client and publishes or
// mutes tracks, and the test then reads the recorded calls. Events travel through the stream that
// a room shares with whoever connected to it, so whatever the test pushes there reaches the
// receiver. A room guards its changing state with a mutex, while the audio and client fakes have
// no lock.
class FakeAudioTrack final : public media::LocalAudioTrack {
 public:
  explicit FakeAudioTrack(std::string name) : name_(std::move(name)) {}
  const std::string& name() const override { return name_; }

 private:
  std::string name_;
};

class FakePlatformAudio final : public media::PlatformAudio {
 public:
  std::vector<media::AudioDevice> recording = {{0, "Sine source at 440 Hz", "mic"}};
  std::vector<media::AudioDevice> playout = {{0, "Null Output", "spk"}};
  std::optional<std::string> track_error;
  std::vector<std::string> created_tracks;

  Result<std::vector<media::AudioDevice>> recording_devices() override { return recording; }
  Result<std::vector<media::AudioDevice>> playout_devices() override { return playout; }
  Result<std::shared_ptr<media::LocalAudioTrack>> create_recording_track(
      std::string name) override {
    // A set error fails the call before anything is recorded, so created_tracks lists successes
    // only.
    if (track_error) return fail(*track_error);
    // Copies the name, and has to come before the move below, which leaves it unspecified.
    created_tracks.push_back(name);
    return std::shared_ptr<media::LocalAudioTrack>(
        std::make_shared<FakeAudioTrack>(std::move(name)));
  }
};

class FakeMediaRoom final : public media::MediaRoom {
 public:
  std::string room_name = "room-1";
  media::ConnectionState state = media::ConnectionState::kConnected;
  media::Participant local{"me", "Me", false, {}};
  std::vector<media::Participant> remotes;
  std::optional<std::string> publish_error;
  // The sending side of the room's event stream.
  std::shared_ptr<media::RoomEventStream> events = std::make_shared<media::RoomEventStream>();
  // Events the room reports while it closes (to check that nobody forwards them).
  std::vector<media::RoomEvent> events_on_close;

  // Guards the state, the participants and the records of calls; mutable so that the const getters
  // can lock it. The fields are public, so a test that touches them while another thread uses the
  // room must take the lock itself.
  mutable std::mutex mutex;
  int close_calls = 0;
  std::vector<media::PublishOptions> published;
  std::vector<std::string> published_track_names;
  std::vector<std::pair<std::string, bool>> mute_calls;

  // Like a real room, a released room ends its event stream.
  ~FakeMediaRoom() override { events->close(); }

  std::string name() const override { return room_name; }
  media::ConnectionState connection_state() const override {
    std::lock_guard<std::mutex> lock(mutex);
    return state;
  }
  media::Participant local_participant() const override {
    std::lock_guard<std::mutex> lock(mutex);
    return local;
  }
  std::vector<media::Participant> remote_participants() const override {
    std::lock_guard<std::mutex> lock(mutex);
    return remotes;
  }
  Status publish_track(const std::shared_ptr<media::LocalAudioTrack>& track,
                       const media::PublishOptions& options) override {
    std::lock_guard<std::mutex> lock(mutex);
    // A refused publish leaves no trace: neither the records nor the local participant change.
    if (publish_error) return fail(*publish_error);
    published.push_back(options);
    published_track_names.push_back(track->name());
    // The id is derived from the track name, so a track named "mic" is published as "TR_mic", and
    // a test can predict the id to mute. Two tracks of the same name would share one id.
    local.publications.push_back(
        {"TR_" + track->name(), track->name(), media::TrackKind::kAudio, options.source, false});
    return {};
  }
  // Records the request even when no publication has that id, and still reports success; a test
  // for a wrong id has to look at mute_calls. Publications sharing the id all change.
  Status set_local_publication_muted(std::string_view sid, bool muted) override {
    std::lock_guard<std::mutex> lock(mutex);
    mute_calls.emplace_back(std::string(sid), muted);
    for (auto& publication : local.publications) {
      if (publication.sid == sid) publication.muted = muted;
    }
    return {};
  }
  Status close() override {
    // Pushed before the lock is taken and while the state is still unchanged, as events arriving
    // during a close. The stream stays open afterwards; only the destructor ends it.
    for (const auto& event : events_on_close) events->push(event);
    std::lock_guard<std::mutex> lock(mutex);
    ++close_calls;
    state = media::ConnectionState::kDisconnected;
    return {};
  }
  // Takes the lock, so it can be polled while another thread closes the room. A result above one
  // shows a repeated close.
  int closes() const {
    std::lock_guard<std::mutex> lock(mutex);
    return close_calls;
  }
};

class FakeMediaRoomClient final : public media::MediaRoomClient {
 public:
  std::optional<std::string> connect_error;
  std::optional<std::string> audio_error;
  // The room the next connect answers; a fresh one after each connect.
  std::shared_ptr<FakeMediaRoom> next_room = std::make_shared<FakeMediaRoom>();
  // Every platform_audio() call hands out this same object, so created_tracks adds up across
  // rooms.
  std::shared_ptr<FakePlatformAudio> audio = std::make_shared<FakePlatformAudio>();

  struct Connect {
    std::string url;
    std::string token;
    media::RoomOptions options;
  };
  std::vector<Connect> connects;
  // Holds a reference to each connected room, so a room's destructor, and with it the end of its
  // event stream, waits until this list lets go as well.
  std::vector<std::shared_ptr<FakeMediaRoom>> rooms;

  Result<media::ConnectedRoom> connect(std::string_view url, std::string_view token,
                                       const media::RoomOptions& options) override {
    // Records the attempt before the error check, so a failed connect counts in connects but adds
    // nothing to rooms. It also leaves next_room in place, so what the test set up there serves a
    // later attempt.
    connects.push_back({std::string(url), std::string(token), options});
    if (connect_error) return fail(*connect_error);
    auto room = next_room;
    next_room = std::make_shared<FakeMediaRoom>();
    rooms.push_back(room);
    return media::ConnectedRoom{room, room->events};
  }
  Result<std::shared_ptr<media::PlatformAudio>> platform_audio() override {
    if (audio_error) return fail(*audio_error);
    return std::shared_ptr<media::PlatformAudio>(audio);
  }
};

}  // namespace tessarin::testing
