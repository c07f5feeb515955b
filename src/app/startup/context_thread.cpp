/*
 * Runs a callable to completion on a thread with a chosen stack size, and separately turns
 * exceptions from building the application context into failed results.
 */
#include "app/startup/context_thread.h"

#include <pthread.h>

#include <cstring>
#include <exception>

namespace tessarin::app {
namespace {

// The body must not throw, since an exception leaving a thread's start function ends the process.
// The pointer stays valid because the caller joins before returning.
void* thread_main(void* data) {
  (*static_cast<const std::function<void()>*>(data))();
  return nullptr;
}

}  // namespace

Result<void, ThreadFailure> run_on_thread_with_stack(std::size_t stack_size,
                                                     const std::function<void()>& body) {
  pthread_attr_t attr;
  int error = pthread_attr_init(&attr);
  // pthread functions return their error number, so each step runs only while it is still zero.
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

Result<context::AppContext> run_app_context_thread(const context::EmbeddedAssetTable& assets) {
  try {
    return context::build_app_context(assets);
  } catch (const std::exception& ex) {
    return fail(std::string(ex.what()));
  } catch (...) {
    return fail(std::string("unknown failure"));
  }
}

}  // namespace tessarin::app
