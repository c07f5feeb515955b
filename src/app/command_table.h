// The table of all front-end commands: the bridge contract, joined from each subsystem's rows.
#pragma once

#include <span>
#include <string_view>

#include "app/managed_state.h"
#include "common/app_handle.h"
#include "common/command.h"
#include "common/command_row.h"

namespace tessarin::app {

// Everything a handler can reach.
struct CommandEnv {
  ManagedState& state;
  AppHandle& app;
  PlatformServices& platform;
};

using tessarin::RunMode;

// A row of the bridge contract bound to the dispatcher's environment.
using CommandSpec = CommandRow<CommandEnv>;

std::span<const CommandSpec> command_table();
// Exact, case-sensitive match of the whole name; nullptr when there is none.
const CommandSpec* find_command(std::string_view name);

}  // namespace tessarin::app
