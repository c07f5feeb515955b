// What a command handler receives and answers. Every handler reads its arguments from one
// payload object and answers one JSON value or one error text.
#pragma once

#include <string>
#include <string_view>

#include "common/json_read.h"
#include "common/json_value.h"
#include "common/result.h"

namespace tessarin {

// A success value (null for none) or the error text the front end sees.
using CommandAnswer = Result<json::Ordered, std::string>;

inline CommandAnswer answer_null() {
  return json::Ordered(nullptr);
}

// The argument object of one invocation.
struct CommandArgs {
  std::string command;     // the command's name, for argument error texts
  json::Value payload;     // normally a JSON object keyed by argument name
  bool raw_bytes = false;  // the page sent a bytes payload instead of JSON
};

std::string invalid_args(std::string_view command, std::string_view key, std::string_view detail);

// The answer to a name that is no command, nor a plugin's: "Command NAME not found".
std::string command_not_found(std::string_view name);

// Reads the argument under `key` as T, with the argument error texts of the command surface.
template <typename T>
Result<T> read_arg(const CommandArgs& args, std::string_view key) {
  if (args.raw_bytes) {
    return fail(invalid_args(args.command, key,
                             "command " + args.command + " expected a value for key " +
                                 std::string(key) + " but the IPC call used a bytes payload"));
  }
  const json::Value* value = args.payload.is_object() ? args.payload.find(key) : nullptr;
  if (value == nullptr) {
    return fail(
        invalid_args(args.command, key,
                     "command " + args.command + " missing required key " + std::string(key)));
  }
  T out{};
  auto status = json::read_value(*value, out);
  if (!status.ok()) return fail(invalid_args(args.command, key, status.error()));
  return out;
}

}  // namespace tessarin
