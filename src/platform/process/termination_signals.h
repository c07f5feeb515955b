// Ending the program from outside: SIGTERM (a session logout, a system shutdown), SIGINT (Ctrl+C
// in a terminal) and SIGHUP (the terminal went away) are taken by the main loop instead of
// ending the process on the spot.
#pragma once

#include <functional>

namespace tessarin::platform {

// From now on each of the three signals runs `on_signal` with the signal's number on the main
// loop (the default main context), every time one arrives. A signal that arrives before the
// loop turns waits for it, and runs after the callbacks of default priority already waiting
// (the setup hook among them). Call once, on the main thread.
void route_termination_signals(std::function<void(int signal)> on_signal);

}  // namespace tessarin::platform
