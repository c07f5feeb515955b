/*
 * Maps connection states and track kinds to fixed names; a value outside the enumerators gets the
 * same name as kDisconnected or kUnknown.
 */
#include "platform/media_room/room_types.h"

namespace tessarin::platform::media {

std::string_view connection_state_name(ConnectionState state) {
  switch (state) {
    case ConnectionState::kConnected:
      return "Connected";
    case ConnectionState::kReconnecting:
      return "Reconnecting";
    // There is no default label, so the compiler can warn about an enumerator without a case.
    case ConnectionState::kDisconnected:
      break;
  }
  return "Disconnected";
}

std::string_view track_kind_name(TrackKind kind) {
  switch (kind) {
    case TrackKind::kAudio:
      return "Audio";
    case TrackKind::kVideo:
      return "Video";
    case TrackKind::kUnknown:
      break;
  }
  return "Unknown";
}

}  // namespace tessarin::platform::media
