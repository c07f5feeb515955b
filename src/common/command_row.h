// One row of the bridge contract between the page and the native side: the command's name, how
// it runs, its arguments, its answer and the adapter that runs it. Each subsystem exports its
// rows (its command_rows.h) as a function template over the dispatcher's handler environment,
// so that no subsystem sees the command table above it; the command table joins them.
#pragma once

#include <string>
#include <string_view>

#include "common/command.h"
#include "common/contract_types.h"

namespace tessarin {

enum class RunMode {
  kSync,         // one at a time in the order sent, answered before the dispatcher returns; the
                 // window's host runs these on its one command thread
  kSyncOnMain,   // the same, on the main thread: commands that work the window, tray or loop
  kAsync,        // a detached task on the shared runtime
  kAsyncRemote,  // the same, in the runtime's bounded share for fetches of links from messages
};

constexpr bool is_synchronous(RunMode mode) {
  return mode == RunMode::kSync || mode == RunMode::kSyncOnMain;
}

// "sync" or "async": the mode as the page states it (both asynchronous modes are "async").
constexpr std::string_view page_mode(RunMode mode) {
  return is_synchronous(mode) ? "sync" : "async";
}

// Writes the TypeScript type of a command's argument object or answer (common/contract_types.h).
using DescribeType = std::string (*)(contract::TypeDefinitions& defs);

using contract::Arg;

// The arguments a command reads, in the order it reads them: takes<Arg<"request", X>>.
template <typename... Args>
inline constexpr DescribeType takes = &contract::arguments_of<Args...>;

// The record or value a command answers with (void: null).
template <typename T>
std::string describe_answer(contract::TypeDefinitions& defs) {
  defs.reading = false;
  return contract::type_of<T>(defs);
}
template <typename T>
inline constexpr DescribeType answers = &describe_answer<T>;

// A row of a plugin command ("plugin:<plugin>|<command>"): the host hands the command to its
// plugin (platform/host/host_plugin.h), which answers it through the row's `run` on its own
// state, in the row's mode.
template <typename Env>
struct CommandRow {
  std::string_view name;
  RunMode mode = RunMode::kSync;
  DescribeType arguments = nullptr;
  DescribeType answer = nullptr;
  CommandAnswer (*run)(Env& env, const CommandArgs& args) = nullptr;
};

}  // namespace tessarin
