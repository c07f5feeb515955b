// The parts of the one native call session (calls/call_session_service.h): its end, its state
// snapshot read from the live room, its handle and its frame encryption.
#pragma once

#include <string>
#include <vector>

#include "calls/answers.h"
#include "calls/call_state.h"
#include "common/secure_bytes.h"
#include "platform/media_room/media_room.h"

namespace tessarin::calls {

// Ends the session in the slot (the caller holds the session lock): aborts its pump, closes its
// room and waits for the close, clears its call's room key and releases it.
void end_call_session(CallState& state);

// The session's state, read from the live room.
NativeCallSessionState build_call_snapshot(const ActiveCallSession& session);
// The local participant first, then every remote participant.
std::vector<NativeCallParticipantState> collect_call_participants(
    const platform::media::MediaRoom& room, bool muted);

// "sess_" + a random UUID v4, hyphenated and lower case (41 characters).
std::string new_session_handle();
// GCM frame encryption with a shared-key provider whose key at index 0 is the room key's base64
// text itself (its ASCII bytes, as the in-page backend uses it too).
platform::media::FrameEncryption frame_encryption_for(const SecureString& room_key_b64);

}  // namespace tessarin::calls
