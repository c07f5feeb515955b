// The commands of this subsystem run through its own rows, as the dispatcher runs the row it has
// found; the rows read nothing of the handler environment. A test that calls a run_* function
// on settings of its own reads its answer as the page would through `to_answer`.
#pragma once

#include "common/command_binding.h"
#include "http/command_rows.h"
#include "support/command_rows_run.h"
#include "support/local_server_test.h"

namespace tessarin::testing {

struct HttpEnv {};

// The command `command` with the one argument `field` as the page sends it.
inline CommandAnswer run_http_command(const std::string& command, const std::string& field,
                                      json::Ordered value) {
  HttpEnv env;
  return run_row(command, env, one_field_args(command, field, std::move(value)),
                 http::command_rows<HttpEnv>());
}

inline CommandAnswer run_http_command(const CommandArgs& args) {
  HttpEnv env;
  return run_row(args.command, env, args, http::command_rows<HttpEnv>());
}

}  // namespace tessarin::testing
