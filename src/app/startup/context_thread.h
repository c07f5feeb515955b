// The application context is built on a short-lived thread of its own with an 8 MiB stack,
// which the main thread joins at once.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "common/result.h"
#include "context/app_context.h"

namespace tessarin::app {

inline constexpr std::size_t kContextThreadStack = std::size_t{8} * 1024 * 1024;

struct ThreadFailure {
  enum class Stage { kCreate, kJoin } stage;
  std::string os_error;
};

// Runs `body` on a new thread with a stack of `stack_size` bytes and waits for it to end.
Result<void, ThreadFailure> run_on_thread_with_stack(std::size_t stack_size,
                                                     const std::function<void()>& body);

// The context thread's body: builds the context from the embedded assets. An exception inside
// the build counts as a failed build.
Result<context::AppContext> run_app_context_thread(const context::EmbeddedAssetTable& assets);

}  // namespace tessarin::app
