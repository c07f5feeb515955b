// Building command arguments from JSON text for the call commands.
#pragma once

#include <string>
#include <string_view>

#include "common/command.h"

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

}  // namespace tessarin::calls
