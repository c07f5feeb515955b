// Building command arguments from JSON text for the call commands, and running them through
// this subsystem's rows.
#pragma once

#include <string>
#include <string_view>

#include "calls/command_rows.h"
#include "common/app_handle.h"
#include "common/command.h"
#include "support/command_rows_run.h"

namespace tessarin::calls {

inline CommandArgs args_of(std::string command, std::string_view json_text) {
  CommandArgs args;
  args.command = std::move(command);
  args.payload = json::parse(json_text).value();
  return args;
}

// The answer's JSON, or "error: " + its text.
inline std::string outcome(const CommandAnswer& answer) {
  return answer.ok() ? json::dump(answer.value()) : "error: " + answer.error();
}

// The handler environment the call rows read: env.state.calls and env.app.
struct CallsEnv {
  struct State {
    CallState& calls;
  } state;
  AppHandle& app;
};

// A call command through its row; the command's name is the one the arguments carry.
inline CommandAnswer run_call_command(CallState& state, AppHandle& app, const CommandArgs& args) {
  CallsEnv env{{state}, app};
  return tessarin::testing::run_row(args.command, env, args, command_rows<CallsEnv>());
}

}  // namespace tessarin::calls
