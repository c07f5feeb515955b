// One row of the bridge contract between the page and the native side: the command's name, how
// it runs, its arguments, its answer and the adapter that runs it. Each subsystem exports its
// rows (its command_rows.h) as a function template over the dispatcher's handler environment,
// so that no subsystem sees the command table above it; the command table joins them.
#pragma once

#include <string_view>

#include "common/command.h"

namespace tessarin {

enum class RunMode {
  kSync,         // on the main thread, answered before the dispatcher returns
  kAsync,        // a detached task on the shared runtime
  kAsyncRemote,  // the same, in the runtime's bounded share for fetches of links from messages
};

// "sync" or "async": the mode as the page states it (both asynchronous modes are "async").
constexpr std::string_view page_mode(RunMode mode) {
  return mode == RunMode::kSync ? "sync" : "async";
}

template <typename Env>
struct CommandRow {
  std::string_view name;
  RunMode mode = RunMode::kSync;
  // The argument keys with their types or records ("request: GroupInitRequest"), or empty.
  std::string_view arguments;
  // The answer's record or JSON type ("GroupStateDto", "string[]", "null").
  std::string_view answer;
  CommandAnswer (*run)(Env& env, const CommandArgs& args) = nullptr;
};

}  // namespace tessarin
