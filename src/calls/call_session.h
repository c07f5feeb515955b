// The one native call session: joining the LiveKit room (with frame encryption from the call's
// room key when asked), publishing the microphone, mute, the state snapshot and leaving.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "calls/answers.h"
#include "calls/call_error.h"
#include "calls/call_state.h"
#include "calls/requests.h"
#include "common/app_handle.h"
#include "common/json_value.h"
#include "common/secure_bytes.h"
#include "platform/media_room/media_room.h"

namespace tessarin::calls {

// Ends an earlier session, joins the room, publishes the microphone, starts the event pump,
// stores the session, emits "call://state" and "call://participants" and answers the
// session's state.
CallResult<NativeCallSessionState> start_call_session(CallState& state, AppHandle& app,
                                                      const CallSessionStartRequest& request);
CallResult<void> set_call_session_muted(CallState& state, bool muted);
// Ends the active session, if any. Never fails.
void disconnect_call_session(CallState& state);
CallResult<NativeCallSessionState> get_call_session_state(CallState& state,
                                                          std::string_view handle);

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
