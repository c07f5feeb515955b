/*
 * Maps a room event to its printed line by kind, taking the participant, track kind or reason from
 * the event's own fields.
 */
#include "event_lines.h"

namespace ostrell {

using tessarin::platform::media::RoomEventKind;

std::optional<std::string> room_event_line(const tessarin::platform::media::RoomEvent& event) {
  switch (event.kind) {
    case RoomEventKind::kParticipantConnected:
      return "[spike] participant connected: " + event.participant_identity;
    case RoomEventKind::kParticipantDisconnected:
      return "[spike] participant left: " + event.participant_identity;
    case RoomEventKind::kTrackSubscribed:
      return "[spike] track subscribed from " + event.participant_identity + ": " +
             std::string(tessarin::platform::media::track_kind_name(event.track_kind));
    case RoomEventKind::kDisconnected:
      return "[spike] disconnected: " + event.disconnect_reason;
    // Kinds without a line end up here, including ones added later; the event task then prints
    // nothing and reads on.
    default:
      return std::nullopt;
  }
}

}  // namespace ostrell
