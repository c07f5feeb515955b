// The table of all front-end commands.
#pragma once

#include <span>
#include <string_view>

#include "app/managed_state.h"
#include "common/app_handle.h"
#include "common/command.h"

namespace tessarin::app {

// Everything a handler can reach.
struct CommandEnv {
  ManagedState& state;
  AppHandle& app;
  PlatformServices& platform;
};

enum class RunMode {
  kSync,         // on the main thread, answered before the dispatcher returns
  kAsync,        // a detached task on the shared runtime
  kAsyncRemote,  // the same, in the runtime's bounded share for fetches of links from messages
};

using CommandFn = CommandAnswer (*)(CommandEnv& env, const CommandArgs& args);

struct CommandSpec {
  std::string_view name;
  RunMode mode;
  CommandFn run;
};

std::span<const CommandSpec> command_table();
// Exact, case-sensitive match of the whole name; nullptr when there is none.
const CommandSpec* find_command(std::string_view name);

}  // namespace tessarin::app
