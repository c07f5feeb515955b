// The one thread that may call into GTK, WebKit and JavaScriptCore: the program's main thread.
// The window host acquires the default main context on that thread when it initialises the
// toolkit and keeps it, so "this thread owns the default context" says "this is the main thread"
// from then on, before the loop turns as well as after it ends.
//
// Builds that carry the tests (TESSARIN_THREAD_CHECKS, on with TESSARIN_BUILD_TESTS) check it at
// every call into those libraries and abort with the name of the call site when it fails, so
// every end-to-end test and benchmark run of the program checks it; a build without the tests
// leaves the checks out.
#pragma once

#include <glib.h>

#include <cstdio>
#include <cstdlib>

namespace tessarin::platform {

// True on the thread that owns the default main context (the main thread, once the host has
// claimed it).
inline bool on_main_thread() {
  return g_main_context_is_owner(g_main_context_default()) != FALSE;
}

// Aborts the program, naming `site`, unless called on the main thread.
inline void require_main_thread(const char* site) {
  if (on_main_thread()) return;
  std::fprintf(stderr,
               "[tessarin] thread check: %s ran on a thread other than the main thread; GTK, "
               "WebKit and JavaScriptCore are called from the main thread only\n",
               site);
  std::fflush(stderr);
  std::abort();
}

}  // namespace tessarin::platform

#if defined(TESSARIN_THREAD_CHECKS) && TESSARIN_THREAD_CHECKS
#define TESSARIN_ON_MAIN_THREAD(site) ::tessarin::platform::require_main_thread(site)
#else
#define TESSARIN_ON_MAIN_THREAD(site) static_cast<void>(0)
#endif
