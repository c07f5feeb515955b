// The lines ostrell prints for room events.
#pragma once

#include <optional>
#include <string>

#include "platform/media_room/room_types.h"

namespace ostrell {

// The "[spike] ..." line for a participant joining or leaving, a subscribed remote track or the
// room's disconnection; nothing for any other event.
std::optional<std::string> room_event_line(const tessarin::platform::media::RoomEvent& event);

}  // namespace ostrell
