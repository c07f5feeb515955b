// call_session_start, call_session_set_muted, call_session_disconnect, call_session_get_state.
// They run on workers of the async runtime; their bodies may block.
#include "calls/call_session.h"
#include "calls/commands.h"
#include "calls/requests.h"
#include "common/command_binding.h"

namespace tessarin::calls {

CommandAnswer call_session_start(CallState& state, AppHandle& app, const CommandArgs& args) {
  // A missing or malformed request ends the command here with the argument error text, before any
  // call state is touched.
  TESSARIN_TRY_ASSIGN(auto request, read_arg<CallSessionStartRequest>(args, "request"));
  return to_answer(start_call_session(state, app, request));
}

CommandAnswer call_session_set_muted(CallState& state, AppHandle& /*app*/,
                                     const CommandArgs& args) {
  TESSARIN_TRY_ASSIGN(auto request, read_arg<CallSessionMuteRequest>(args, "request"));
  // Passes on the muted flag alone; unlike the state query, no handle from the page selects a
  // session.
  return to_answer(set_call_session_muted(state, request.muted));
}

// The arguments are not read, so a malformed payload cannot stop a disconnect, and the page gets
// null.
CommandAnswer call_session_disconnect(CallState& state, AppHandle& /*app*/,
                                      const CommandArgs& /*args*/) {
  disconnect_call_session(state);
  return answer_null();
}

CommandAnswer call_session_get_state(CallState& state, AppHandle& /*app*/,
                                     const CommandArgs& args) {
  TESSARIN_TRY_ASSIGN(auto request, read_arg<CallSessionGetStateRequest>(args, "request"));
  // The handle goes along with the state, and to_answer turns a failure into its command text.
  return to_answer(get_call_session_state(state, request.handle));
}

}  // namespace tessarin::calls
