// The table of every front-end command, joined from the rows each subsystem exports.
#include "app/command_table.h"

#include <array>
#include <cstddef>

#include "calls/command_rows.h"
#include "desktop_integration/command_rows.h"
#include "diagnostics/command_rows.h"
#include "engine/command_rows.h"
#include "group/command_rows.h"
#include "http/command_rows.h"
#include "lifecycle/command_rows.h"
#include "pairwise/command_rows.h"
#include "store/command_rows.h"

namespace tessarin::app {
namespace {

template <std::size_t... N>
constexpr auto join(const std::array<CommandSpec, N>&... parts) {
  // The length is the sum of the deduced part sizes, so a subsystem can add rows without a count
  // to update here.
  std::array<CommandSpec, (N + ...)> all{};
  std::size_t at = 0;
  (([&] {
     // The comma fold copies the parts from left to right: parts of 3 and 2 rows fill indexes 0 to
     // 2, then 3 and 4.
     for (const auto& row : parts) all[at++] = row;
   }()),
   ...);
  return all;
}

constexpr bool names_are_unique(const auto& rows) {
  for (std::size_t i = 0; i < rows.size(); ++i) {
    for (std::size_t j = i + 1; j < rows.size(); ++j) {
      if (rows[i].name == rows[j].name) return false;
    }
  }
  return true;
}

constexpr auto kCommands =
    join(lifecycle::command_rows<CommandEnv>(), desktop_integration::command_rows<CommandEnv>(),
         engine::command_rows<CommandEnv>(), store::command_rows<CommandEnv>(),
         pairwise::command_rows<CommandEnv>(), diagnostics::command_rows<CommandEnv>(),
         group::command_rows<CommandEnv>(), http::command_rows<CommandEnv>(),
         calls::command_rows<CommandEnv>());
// find_command returns the first match, so a second row with the same name could never be reached;
// a duplicate stops the build instead.
static_assert(names_are_unique(kCommands), "no command name is given twice");

}  // namespace

std::span<const CommandSpec> command_table() {
  return kCommands;
}

// The pointer refers to static storage, so an asynchronous task can keep it after the dispatcher
// returns.
const CommandSpec* find_command(std::string_view name) {
  for (const auto& spec : kCommands) {
    if (spec.name == name) return &spec;
  }
  return nullptr;
}

}  // namespace tessarin::app
