#include "app/command_worker.h"

#include <future>
#include <memory>
#include <utility>

namespace tessarin::app {

CommandWorker::CommandWorker() : thread_([this] { loop(); }) {}

CommandWorker::~CommandWorker() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  ready_.notify_one();
  thread_.join();
}

void CommandWorker::post(Task task) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back(std::move(task));
  }
  ready_.notify_one();
}

void CommandWorker::loop() {
  for (;;) {
    Task task;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      ready_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) return;
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    task();
  }
}

bool route_command(CommandWorker& worker, CommandEnv& env, Invocation invocation) {
  const CommandSpec* spec = find_command(invocation.name);
  if (spec == nullptr) return false;
  if (!is_synchronous(spec->mode)) return dispatch_command(env, std::move(invocation));
  auto held = std::make_shared<Invocation>(std::move(invocation));
  const bool on_main = spec->mode == RunMode::kSyncOnMain;
  worker.post([&env, held, on_main] {
    if (!on_main) {
      dispatch_command(env, std::move(*held));
      return;
    }
    // In its turn on the main thread; the next command waits until it has run. Once the loop
    // has ended nothing more runs there, and nothing is left to wait for either.
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> ran = done->get_future();
    env.app.post_to_main([&env, held, done] {
      dispatch_command(env, std::move(*held));
      done->set_value();
    });
    ran.wait();
  });
  return true;
}

}  // namespace tessarin::app
