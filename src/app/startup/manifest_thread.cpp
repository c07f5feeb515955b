/*
 * Runs a function on a POSIX thread with a chosen stack size and waits for it, and uses that to
 * build the application manifest. The result travels back through a local variable of the waiting
 * caller, which is read after the join and so needs no lock. Failures of the thread and of the
 * build are kept apart, since they end the process with different exit codes.
 */
#include "app/startup/manifest_thread.h"

#include <pthread.h>

#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>

#include "common/log.h"

namespace tessarin::app {
namespace {

// `data` points at the caller's function object, not at a copy; it stays valid because the caller
// joins before it returns. An exception must not leave the body, as it would end the process.
void* thread_main(void* data) {
  (*static_cast<const std::function<void()>*>(data))();
  return nullptr;
}

}  // namespace

Result<void, ThreadFailure> run_on_thread_with_stack(std::size_t stack_size,
                                                     const std::function<void()>& body) {
  pthread_attr_t attr;
  int error = pthread_attr_init(&attr);
  // The pthread calls return their error number instead of setting errno. The first one that fails
  // skips the rest, so a refused stack size is reported as a `kCreate` failure.
  if (error == 0) error = pthread_attr_setstacksize(&attr, stack_size);
  pthread_t thread;
  if (error == 0)
    error = pthread_create(&thread, &attr, thread_main, const_cast<std::function<void()>*>(&body));
  pthread_attr_destroy(&attr);
  if (error != 0) return fail(ThreadFailure{ThreadFailure::Stage::kCreate, std::strerror(error)});
  error = pthread_join(thread, nullptr);
  if (error != 0) return fail(ThreadFailure{ThreadFailure::Stage::kJoin, std::strerror(error)});
  return {};
}

// Starts no thread itself: it runs on whichever thread calls it.
Result<manifest::AppManifest> run_manifest_thread(const manifest::EmbeddedAssetTable& assets) {
  try {
    return manifest::build_app_manifest(assets);
  } catch (const std::exception& ex) {
    return fail(std::string(ex.what()));
  } catch (...) {
    return fail(std::string("unknown failure"));
  }
}

manifest::AppManifest build_manifest_or_exit(
    const std::function<Result<manifest::AppManifest>()>& build, std::size_t stack_size) {
  // Stays empty until the body stores a result, which tells a body that never finished from a
  // build that failed.
  std::optional<Result<manifest::AppManifest>> built;
  auto thread = run_on_thread_with_stack(stack_size, [&built, &build] {
    // `build` may be any function, so exceptions are caught here as well as in
    // `run_manifest_thread`.
    try {
      built.emplace(build());
    } catch (const std::exception& ex) {
      built.emplace(fail(std::string(ex.what())));
    } catch (...) {
      built.emplace(fail(std::string("unknown failure")));
    }
  });
  if (!thread.ok()) {
    log_line(thread.error().stage == ThreadFailure::Stage::kCreate
                 ? "unable to create thread with 8MiB stack: " + thread.error().os_error
                 : "failed to join the application context thread: " + thread.error().os_error);
    std::exit(EXIT_FAILURE);
  }
  if (!built || !built->ok()) {
    log_line("failed to create the generated application context: " +
             (built ? built->error() : std::string("the context thread ended without a context")));
    std::exit(101);
  }
  return std::move(built->value());
}

}  // namespace tessarin::app
