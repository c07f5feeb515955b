// A plugin of the GTK host: a named group of commands the page calls as
// "plugin:<name>|<command>" (for example "plugin:notification|notify"). The host checks the
// window's permission grant before a command reaches the plugin.
#pragma once

#include <functional>
#include <string_view>

#include "common/command.h"

namespace tessarin::platform {

// Takes the one answer of a plugin command. Call it exactly once, on the main thread.
using PluginResponder = std::function<void(CommandAnswer)>;

class HostPlugin {
 public:
  virtual ~HostPlugin() = default;
  // The name after "plugin:", e.g. "notification".
  virtual std::string_view name() const = 0;
  // Runs one command (the part after "|") on the main thread. `args.command` holds the full
  // name ("plugin:notification|notify") for argument error texts.
  virtual void invoke(std::string_view command, const CommandArgs& args,
                      PluginResponder respond) = 0;
};

}  // namespace tessarin::platform
