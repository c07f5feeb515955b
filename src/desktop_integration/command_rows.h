// This subsystem's rows of the bridge contract (common/command_row.h). `Env` is the
// dispatcher's handler environment: env.state (the managed objects), env.platform (the platform
// services) and env.app (the application handle).
#pragma once

#include <array>
#include <string>

#include "common/command_binding.h"
#include "common/command_row.h"
#include "desktop_integration/commands.h"

namespace tessarin::desktop_integration {

template <typename Env>
platform::LinkOpener& link_opener(Env& env) {
  return env.platform.links;
}

template <typename Env>
AppHandle& app_handle(Env& env) {
  return env.app;
}

template <typename Env>
DesktopState& desktop_state(Env& env) {
  return env.state.desktop;
}

template <typename Env>
constexpr auto command_rows() {
  return std::array{
      bound<Env, &link_opener<Env>, &open_external_url, Arg<"url", std::string>>(
          "open_external_url", RunMode::kSyncOnMain),
      bound<Env, &app_handle<Env>, &shell_new_message_attention>("shell_new_message_attention",
                                                                 RunMode::kSyncOnMain),
      bound<Env, &desktop_state<Env>, &shell_set_close_to_tray, Arg<"enabled", bool>>(
          "shell_set_close_to_tray", RunMode::kSyncOnMain),
      bound<Env, &app_handle<Env>, &shell_show_window>("shell_show_window", RunMode::kSyncOnMain),
  };
}

}  // namespace tessarin::desktop_integration
