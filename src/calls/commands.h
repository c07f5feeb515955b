// Front-end command handlers of this subsystem. Each reads its arguments, does its work and
// answers one JSON value or one error text.
#pragma once

#include "calls/call_state.h"
#include "common/app_handle.h"
#include "common/command.h"

namespace tessarin::calls {

CommandAnswer call_media_capability(CallState& state, const CommandArgs& args);
CommandAnswer call_key_install(CallState& state, const CommandArgs& args);
CommandAnswer call_key_generate(CallState& state, const CommandArgs& args);
CommandAnswer call_key_clear(CallState& state, const CommandArgs& args);
CommandAnswer call_key_wait(CallState& state, const CommandArgs& args);
CommandAnswer call_session_start(CallState& state, AppHandle& app, const CommandArgs& args);
CommandAnswer call_session_set_muted(CallState& state, AppHandle& app, const CommandArgs& args);
CommandAnswer call_session_disconnect(CallState& state, AppHandle& app, const CommandArgs& args);
CommandAnswer call_session_get_state(CallState& state, AppHandle& app, const CommandArgs& args);

}  // namespace tessarin::calls
