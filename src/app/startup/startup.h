// The process entry of tessarin_desktop.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "app/startup/lifecycle_hooks.h"

namespace tessarin::app {

// A feed, key and certificate authority in place of the built-in ones. Only the test build of
// the program that exercises the self-updater sets it; tessarin_desktop never does.
struct UpdateFeedOverride {
  std::string endpoint;
  std::string pubkey;
  std::optional<std::filesystem::path> ca_file;
};

struct StartupOptions {
  bool automation = false;  // --automation: let WebKitWebDriver drive the window
  std::optional<UpdateFeedOverride> update_feed;
};

// Starts the program, runs the event loop and answers the process's exit code. Fatal start-up
// errors end the process from inside (exit code 101 when the context cannot be built, 1
// otherwise).
int run(const StartupOptions& options, const LifecycleHooks& hooks);

}  // namespace tessarin::app
