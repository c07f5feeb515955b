// The process entry of tessarin_desktop.
#pragma once

#include "app/startup/lifecycle_hooks.h"

namespace tessarin::app {

struct StartupOptions {
  bool automation = false;  // --automation: let WebKitWebDriver drive the window
};

// Starts the program, runs the event loop and answers the process's exit code. Fatal start-up
// errors end the process from inside (exit code 101 when the context cannot be built, 1
// otherwise).
int run(const StartupOptions& options, const LifecycleHooks& hooks);

}  // namespace tessarin::app
