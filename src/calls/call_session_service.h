// The one native call session as the page's session commands see it: joining the LiveKit room
// (with frame encryption from the call's room key when asked), mute, the state snapshot and
// leaving. The commands run on workers of the async runtime; a start and a disconnect block
// until the room has connected or closed.
#pragma once

#include "calls/answers.h"
#include "calls/call_error.h"
#include "calls/call_state.h"
#include "calls/requests.h"
#include "common/app_handle.h"

namespace tessarin::calls {

class CallSessionService {
 public:
  CallSessionService(CallState& state, AppHandle& app) : state_(state), app_(app) {}

  // Ends an earlier session, joins the room, publishes the microphone, starts the event pump,
  // stores the session, emits "call://state" and "call://participants" and answers the
  // session's state.
  CallResult<NativeCallSessionState> start(const CallSessionStartRequest& request);
  // Mutes or unmutes the microphone publications; sends no event.
  CallResult<void> set_muted(const CallSessionMuteRequest& request);
  // Ends the active session, if any. Never fails.
  CallResult<void> disconnect();
  // The active session's state, when the request names its handle.
  CallResult<NativeCallSessionState> get_state(const CallSessionGetStateRequest& request);

 private:
  CallState& state_;
  AppHandle& app_;
};

}  // namespace tessarin::calls
