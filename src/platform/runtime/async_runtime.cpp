#include "platform/runtime/async_runtime.h"

#include <algorithm>
#include <asio/executor_work_guard.hpp>
#include <asio/post.hpp>
#include <thread>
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

}  // namespace

asio::io_context& shared_runtime() {
  // Never destroyed: detached tasks may still run while the process exits.
  static Runtime* runtime = new Runtime();
  return runtime->context;
}

void spawn_detached(std::function<void()> task) {
  asio::post(shared_runtime(), std::move(task));
}

}  // namespace tessarin::platform
