// The one command dispatcher: selects the command by name, runs a synchronous handler on the
// calling thread (the host's command thread, see command_worker.h) and an asynchronous one as a
// detached task on the shared runtime (link previews and remote byte fetches within the runtime's
// bounded share for them). Every invocation of a known command is answered exactly once.
#pragma once

#include <functional>
#include <string>

#include "app/command_table.h"

namespace tessarin::app {

struct Invocation {
  std::string name;
  CommandArgs args;
  // Takes the one answer; called on the thread that ran the command (the host's responder hands
  // it to the main thread).
  std::function<void(CommandAnswer)> respond;
};

// False when the name is no command; the invocation is then left unanswered for the host,
// which answers `command_not_found` (common/command.h).
bool dispatch_command(CommandEnv& env, Invocation invocation);

}  // namespace tessarin::app
