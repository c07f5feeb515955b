// What the client told us about one joined room. The client keeps no participant list that can
// be queried, so the room keeps its own from the connect answer and the room events: the
// participants with their names, speaking flags and track publications, the room's name and its
// connection state. Not synchronised; the room guards it.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "livekit_ffi.pb.h"
#include "platform/media_room/room_types.h"

namespace tessarin::platform::media::ffi {

namespace proto = livekit::proto;

class RoomState {
 public:
  explicit RoomState(const proto::ConnectCallback::Result& joined);

  // Applies one room event and answers how it reads as a RoomEvent. Handles of the client that
  // the event made obsolete (a participant that left, an unpublished track) are appended to
  // `released`; the event's own new handles are kept.
  RoomEvent apply(const proto::RoomEvent& event, std::vector<std::uint64_t>& released);

  void add_local_publication(const proto::OwnedTrackPublication& publication,
                             std::uint64_t track_handle);
  // The local track behind a publication of the local participant.
  std::optional<std::uint64_t> local_track_handle(std::string_view publication_sid) const;
  void set_local_publication_muted(std::string_view publication_sid, bool muted);
  void set_connection_state(ConnectionState state) { connection_state_ = state; }

  std::uint64_t room_handle() const { return room_handle_; }
  std::uint64_t local_participant_handle() const { return local_.handle; }
  const std::string& name() const { return name_; }
  ConnectionState connection_state() const { return connection_state_; }
  Participant local_participant() const;
  std::vector<Participant> remote_participants() const;
  // The subscribed remote audio tracks of one participant.
  std::vector<std::uint64_t> subscribed_audio_tracks(std::string_view identity) const;
  // The last frame-encryption state reported per participant identity, by its protocol name.
  const std::map<std::string, std::string>& encryption_states() const { return encryption_states_; }
  // Every handle the room still holds, the room's own last.
  std::vector<std::uint64_t> all_handles() const;

 private:
  struct PublicationEntry {
    TrackPublication info;
    std::uint64_t handle = 0;
    std::uint64_t track_handle = 0;  // the local track, or a subscribed remote track
  };
  struct ParticipantEntry {
    std::string identity;
    std::string name;
    bool speaking = false;
    std::uint64_t handle = 0;
    std::vector<PublicationEntry> publications;
  };

  ParticipantEntry* find_participant(std::string_view identity);
  static PublicationEntry* find_publication(ParticipantEntry& participant, std::string_view sid);
  static Participant snapshot(const ParticipantEntry& entry);
  static ParticipantEntry entry_from(const proto::OwnedParticipant& participant);

  std::uint64_t room_handle_ = 0;
  std::string name_;
  ConnectionState connection_state_ = ConnectionState::kConnected;
  ParticipantEntry local_;
  std::vector<ParticipantEntry> remotes_;
  std::map<std::string, std::string> encryption_states_;
};

}  // namespace tessarin::platform::media::ffi
