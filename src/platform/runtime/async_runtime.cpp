#include "platform/runtime/async_runtime.h"

#include <algorithm>
#include <asio/executor_work_guard.hpp>
#include <asio/post.hpp>
#include <thread>
#include <utility>
#include <vector>

namespace tessarin::platform {
namespace {

struct Runtime {
  asio::io_context context;
  asio::executor_work_guard<asio::io_context::executor_type> guard{context.get_executor()};
  std::vector<std::thread> workers;

  Runtime() {
    // Blocking bodies (HTTP transfers, key waits) occupy a worker each, so keep a few more
    // workers than cores.
    unsigned count = std::max(8u, std::thread::hardware_concurrency() * 2);
    for (unsigned i = 0; i < count; ++i) {
      workers.emplace_back([this] { context.run(); });
      workers.back().detach();
    }
  }
};

Runtime& runtime() {
  // Never destroyed: detached tasks may still run while the process exits.
  static Runtime* instance = new Runtime();
  return *instance;
}

}  // namespace

asio::io_context& shared_runtime() {
  return runtime().context;
}

std::size_t shared_runtime_workers() {
  return runtime().workers.size();
}

void spawn_detached(std::function<void()> task) {
  asio::post(shared_runtime(), std::move(task));
}

TaskShare::TaskShare(std::size_t limit) : limit_(std::max<std::size_t>(1, limit)) {}

void TaskShare::spawn(std::function<void()> task) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (running_ >= limit_) {
      waiting_.push_back(std::move(task));
      return;
    }
    ++running_;
  }
  start(std::move(task));
}

void TaskShare::start(std::function<void()> task) {
  spawn_detached([this, task = std::move(task)] {
    // The slot is handed on even should the task throw.
    struct Release {
      TaskShare* share;
      ~Release() { share->finished(); }
    } release{this};
    task();
  });
}

void TaskShare::finished() {
  std::function<void()> next;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (waiting_.empty()) {
      --running_;
      return;
    }
    next = std::move(waiting_.front());
    waiting_.pop_front();
  }
  start(std::move(next));
}

TaskShare& remote_fetch_share() {
  // Never destroyed, like the runtime whose workers run its tasks.
  static TaskShare* share = new TaskShare(shared_runtime_workers() / 4);
  return *share;
}

}  // namespace tessarin::platform
