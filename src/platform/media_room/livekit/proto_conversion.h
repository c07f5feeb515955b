// Conversions between the client library's protocol values and the media room's own.
#pragma once

#include <string>

#include "livekit_ffi.pb.h"
#include "platform/media_room/media_room.h"

namespace tessarin::platform::media::ffi {

namespace proto = livekit::proto;

TrackKind from_proto(proto::TrackKind kind);
TrackSource from_proto(proto::TrackSource source);
ConnectionState from_proto(proto::ConnectionState state);
proto::TrackSource to_proto(TrackSource source);
// The reason's name as the LiveKit protocol spells it: "ClientInitiated", "RoomDeleted", ...
std::string disconnect_reason_name(proto::DisconnectReason reason);

TrackPublication from_proto(const proto::TrackPublicationInfo& info);
void fill_room_options(const RoomOptions& options, proto::RoomOptions& out);
void fill_publish_options(const PublishOptions& options, proto::TrackPublishOptions& out);

}  // namespace tessarin::platform::media::ffi
