/*
 * Answers each call command with a failure that names the command. Where a command takes a request
 * record, the record is read first, so unreadable arguments are answered with their own error.
 * Neither the call state nor the application handle is touched, and therefore no locks are taken
 * here.
 */
#include "calls/commands.h"

#include "calls/requests.h"

namespace tessarin::calls {
namespace {

// The text carries the command's name as it was called, for example "not implemented:
// call_key_wait".
CommandAnswer not_implemented(const CommandArgs& args) {
  return fail("not implemented: " + args.command);
}

}  // namespace

CommandAnswer call_media_capability(CallState& /*state*/, const CommandArgs& args) {
  return not_implemented(args);
}

CommandAnswer call_key_install(CallState& /*state*/, const CommandArgs& args) {
  // The record is read for its check alone, hence maybe_unused.
  TRY_ASSIGN([[maybe_unused]] auto request, read_arg<CallKeyInstallRequest>(args, "request"));
  return not_implemented(args);
}

CommandAnswer call_key_generate(CallState& /*state*/, const CommandArgs& args) {
  TRY_ASSIGN([[maybe_unused]] auto request, read_arg<CallKeyGenerateRequest>(args, "request"));
  return not_implemented(args);
}

CommandAnswer call_key_clear(CallState& /*state*/, const CommandArgs& args) {
  TRY_ASSIGN([[maybe_unused]] auto request, read_arg<CallKeyClearRequest>(args, "request"));
  return not_implemented(args);
}

CommandAnswer call_key_wait(CallState& /*state*/, const CommandArgs& args) {
  // The timeout is parsed but nothing waits on it; the answer comes at once.
  TRY_ASSIGN([[maybe_unused]] auto request, read_arg<CallKeyWaitRequest>(args, "request"));
  return not_implemented(args);
}

CommandAnswer call_session_start(CallState& /*state*/, AppHandle& /*app*/,
                                 const CommandArgs& args) {
  TRY_ASSIGN([[maybe_unused]] auto request, read_arg<CallSessionStartRequest>(args, "request"));
  return not_implemented(args);
}

CommandAnswer call_session_set_muted(CallState& /*state*/, AppHandle& /*app*/,
                                     const CommandArgs& args) {
  TRY_ASSIGN([[maybe_unused]] auto request, read_arg<CallSessionMuteRequest>(args, "request"));
  return not_implemented(args);
}

// Takes no request record, so there is nothing to check before answering.
CommandAnswer call_session_disconnect(CallState& /*state*/, AppHandle& /*app*/,
                                      const CommandArgs& args) {
  return not_implemented(args);
}

CommandAnswer call_session_get_state(CallState& /*state*/, AppHandle& /*app*/,
                                     const CommandArgs& args) {
  TRY_ASSIGN([[maybe_unused]] auto request, read_arg<CallSessionGetStateRequest>(args, "request"));
  return not_implemented(args);
}

}  // namespace tessarin::calls
