// This subsystem's rows of the bridge contract (common/command_row.h). `Env` is the
// dispatcher's handler environment: env.state (the managed objects), env.platform (the platform
// services) and env.app (the application handle).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/command_row.h"
#include "desktop_integration/commands.h"

namespace tessarin::desktop_integration {

template <typename Env>
constexpr auto command_rows() {
  using Row = CommandRow<Env>;
  return std::array{
      Row{"open_external_url", RunMode::kSyncOnMain, takes<Arg<"url", std::string>>, answers<void>,
          [](Env& env, const CommandArgs& args) {
            return open_external_url(env.platform.links, args);
          }},
      Row{"shell_new_message_attention", RunMode::kSyncOnMain, takes<>, answers<void>,
          [](Env& env, const CommandArgs& args) {
            return shell_new_message_attention(env.app, args);
          }},
      Row{"shell_set_close_to_tray", RunMode::kSyncOnMain, takes<Arg<"enabled", bool>>,
          answers<void>,
          [](Env& env, const CommandArgs& args) {
            return shell_set_close_to_tray(env.state.desktop, args);
          }},
      Row{"shell_show_window", RunMode::kSyncOnMain, takes<>, answers<void>,
          [](Env& env, const CommandArgs& args) { return shell_show_window(env.app, args); }},
  };
}

}  // namespace tessarin::desktop_integration
