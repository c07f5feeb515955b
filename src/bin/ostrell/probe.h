// ostrell's main routine: join the room, list the recording devices, publish the microphone,
// print room events and hang up on Ctrl+C.
#pragma once

#include <asio/io_context.hpp>
#include <functional>
#include <string>

#include "common/result.h"
#include "platform/media_room/media_room.h"

namespace ostrell {

// Blocks until the user asks to hang up; fails when that cannot be watched for.
using HangUpWait = std::function<tessarin::Status()>;

// Waits for Ctrl+C through a signal set on `runtime`.
HangUpWait ctrl_c_wait(asio::io_context& runtime);

// Runs on the calling thread; the event task runs on `runtime`, whose threads the caller
// drives. Answers success after "[spike] done.", or the error that stopped it (nothing is
// closed first).
tessarin::Status run_probe(tessarin::platform::media::MediaRoomClient& client,
                           asio::io_context& runtime, const HangUpWait& wait_for_hang_up,
                           const std::string& livekit_url, const std::string& token);

}  // namespace ostrell
