// Plain values that describe a media room: connection states, tracks, participants and the
// room events the client reports.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tessarin::platform::media {

enum class ConnectionState { kDisconnected, kConnected, kReconnecting };
// "Disconnected", "Connected" or "Reconnecting".
std::string_view connection_state_name(ConnectionState state);

enum class TrackKind { kUnknown, kAudio, kVideo };
// "Unknown", "Audio" or "Video".
std::string_view track_kind_name(TrackKind kind);

enum class TrackSource { kUnknown, kCamera, kMicrophone, kScreenShare, kScreenShareAudio };

struct TrackPublication {
  std::string sid;
  std::string name;
  TrackKind kind = TrackKind::kUnknown;
  TrackSource source = TrackSource::kUnknown;
  bool muted = false;
};

struct Participant {
  std::string identity;
  std::string name;
  bool speaking = false;
  std::vector<TrackPublication> publications;
};

enum class RoomEventKind {
  kParticipantConnected,
  kParticipantDisconnected,
  kLocalTrackPublished,
  kLocalTrackUnpublished,
  kTrackPublished,
  kTrackUnpublished,
  kTrackSubscribed,
  kTrackUnsubscribed,
  kTrackMuted,
  kTrackUnmuted,
  kActiveSpeakersChanged,
  kParticipantNameChanged,
  kConnectionStateChanged,
  kDisconnected,
  kReconnecting,
  kReconnected,
  kEndOfStream,
  kOther,  // anything else the client reports (data packets, metadata, quality, ...)
};

struct RoomEvent {
  RoomEventKind kind = RoomEventKind::kOther;
  // The participant the event is about, where it names one.
  std::string participant_identity;
  // kTrackSubscribed: the kind of the subscribed track.
  TrackKind track_kind = TrackKind::kUnknown;
  // kConnectionStateChanged: the new state.
  ConnectionState connection_state = ConnectionState::kDisconnected;
  // kDisconnected and kParticipantDisconnected: the reason's name as the LiveKit protocol
  // spells it ("ClientInitiated", "RoomDeleted", ...).
  std::string disconnect_reason;
};

}  // namespace tessarin::platform::media
