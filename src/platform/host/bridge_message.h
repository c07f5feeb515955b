// The messages of the page's command bridge, without GTK: what the page sends, how the answer
// and the events are written back, and the plugin command names.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/command.h"
#include "common/result.h"

namespace tessarin::platform {

// One invocation as the injected bridge script posts it:
//   {"secret": <launch secret>, "cmd": NAME, "args": <JSON value>, "raw": <bool>}
struct BridgeCall {
  std::string command;
  CommandArgs args;
};

// Fails with "invoke refused: ..." when the text is not such a message or the secret differs
// (compared in constant time). A key repeated in any object of the message, or nesting deeper
// than json::kMaxDepth, refuses the whole message ("invoke refused: malformed message: " and
// the reader's text).
Result<BridgeCall> parse_bridge_message(std::string_view text, std::string_view secret);

// "plugin:<plugin>|<command>" split into its two names; nullopt for other names.
struct PluginCommand {
  std::string_view plugin;
  std::string_view command;
};
std::optional<PluginCommand> parse_plugin_command(std::string_view name);

// The reply text the bridge script parses: {"ok": value} or {"err": "text"}.
std::string answer_text(const CommandAnswer& answer);

// Event names: ASCII letters, digits, "-", "/", ":" and "_", at least one character.
bool valid_event_name(std::string_view name);
// The script that hands one event to the page's listeners; fails for an invalid name.
Result<std::string> event_script(std::string_view name, const json::Ordered& payload);

}  // namespace tessarin::platform
