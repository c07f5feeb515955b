// The media-room client backed by the LiveKit client library's C interface.
#pragma once

#include <memory>

#include "platform/media_room/livekit/ffi_library.h"
#include "platform/media_room/media_room.h"

namespace tessarin::platform::media {

// The library is loaded on the first connect or audio request; a library that cannot be loaded
// makes those fail with the loader's message. `log_sink` receives the library's own log lines
// (nothing when empty).
std::shared_ptr<MediaRoomClient> make_livekit_client(ffi::LogSink log_sink = {});

// A log sink that passes the library's warnings, errors and panics to the program's log as
// "[tessarin:livekit] <level> <target>: <message>".
ffi::LogSink livekit_warning_log();

}  // namespace tessarin::platform::media
