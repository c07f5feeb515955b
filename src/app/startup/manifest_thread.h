// The application manifest is built on a short-lived thread of its own with an 8 MiB stack,
// which the main thread joins at once.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "common/result.h"
#include "manifest/app_manifest.h"

namespace tessarin::app {

inline constexpr std::size_t kManifestThreadStack = std::size_t{8} * 1024 * 1024;

struct ThreadFailure {
  enum class Stage { kCreate, kJoin } stage;
  std::string os_error;
};

// Runs `body` on a new thread with a stack of `stack_size` bytes and waits for it to end.
Result<void, ThreadFailure> run_on_thread_with_stack(std::size_t stack_size,
                                                     const std::function<void()>& body);

// The manifest thread's body: builds the manifest from the embedded assets. An exception inside
// the build counts as a failed build.
Result<manifest::AppManifest> run_manifest_thread(const manifest::EmbeddedAssetTable& assets);

// Start-up's step: runs `build` on the manifest thread (stack `stack_size`) and waits for it.
// Ends the process when that fails: a thread that cannot be created is the fatal error "unable
// to create thread with 8MiB stack" (exit status 1), a failed build exits with code 101.
manifest::AppManifest build_manifest_or_exit(
    const std::function<Result<manifest::AppManifest>()>& build,
    std::size_t stack_size = kManifestThreadStack);

}  // namespace tessarin::app
