// The one shared multi-threaded async runtime of the process, created on first use.
#pragma once

#include <asio/io_context.hpp>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace tessarin::platform {

// The runtime's executor context; its worker threads run until the process ends.
asio::io_context& shared_runtime();
// How many worker threads the runtime has (at least 8).
std::size_t shared_runtime_workers();
// Runs `task` on a worker thread; nothing waits for it.
void spawn_detached(std::function<void()> task);

// A bounded share of the runtime's workers: at most `limit` of its tasks run at once, the others
// wait here in order, outside the runtime's queue, so tasks spawned with spawn_detached never
// queue behind them.
class TaskShare {
 public:
  explicit TaskShare(std::size_t limit);
  TaskShare(const TaskShare&) = delete;
  TaskShare& operator=(const TaskShare&) = delete;

  void spawn(std::function<void()> task);
  std::size_t limit() const { return limit_; }

 private:
  void start(std::function<void()> task);
  void finished();

  const std::size_t limit_;
  std::mutex mutex_;
  std::size_t running_ = 0;
  std::deque<std::function<void()>> waiting_;
};

// The share of the commands that fetch what links in messages point to (link previews and
// remote bytes): a quarter of the workers, so a flood of slow sites leaves the REST bridge
// and the calls their workers.
TaskShare& remote_fetch_share();

}  // namespace tessarin::platform
