// The call-session commands: each reads its arguments and runs its step of the one session
// (calls/call_session.h) on a worker of the async runtime.
#pragma once

#include "calls/call_state.h"
#include "common/app_handle.h"
#include "common/command.h"

namespace tessarin::calls {

CommandAnswer call_session_start(CallState& state, AppHandle& app, const CommandArgs& args);
CommandAnswer call_session_set_muted(CallState& state, AppHandle& app, const CommandArgs& args);
CommandAnswer call_session_disconnect(CallState& state, AppHandle& app, const CommandArgs& args);
CommandAnswer call_session_get_state(CallState& state, AppHandle& app, const CommandArgs& args);

}  // namespace tessarin::calls
