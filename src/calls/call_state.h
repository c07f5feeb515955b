// The managed call object: the room-key map under the lock "call keys" and the one active call
// session under the session lock. Lock order: the session lock first, "call keys" inside it;
// "call keys" is never held across a wait.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "calls/room_event_pump.h"
#include "calls/room_key_store.h"
#include "common/named_mutex.h"
#include "platform/media_room/media_room.h"

namespace tessarin::calls {

// One joined call.
struct ActiveCallSession {
  std::string handle;  // "sess_" + a random UUID v4, lower case
  std::string call_id;
  std::shared_ptr<platform::media::MediaRoom> room;
  std::shared_ptr<platform::media::PlatformAudio> audio;
  std::shared_ptr<RoomEventPump> pump;
  bool muted = false;
  bool e2ee_enabled = false;
};

struct CallState {
  NamedMutex keys_mutex{"call keys"};
  NativeCallKeyStore keys;  // under keys_mutex

  // Held across the waits of a session's end (the close of its room); taken before "call keys".
  NamedMutex session_mutex{"call session"};
  std::optional<ActiveCallSession> session;  // under session_mutex

  // The media-room client, attached at start-up before the first command.
  std::shared_ptr<platform::media::MediaRoomClient> media;

  CallState() = default;
  CallState(const CallState&) = delete;
  CallState& operator=(const CallState&) = delete;
  ~CallState();
};

// Zeroes every stored room key and then releases a session still in the slot, without closing
// its room. Runs when CallState is destroyed.
void drop_call_state(CallState& state);

}  // namespace tessarin::calls
