// An application without a window: events are printed as JSON lines, main-thread tasks run
// from a queue that the caller drains.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>

#include "common/app_handle.h"

namespace tessarin::tools {

class HeadlessApp final : public AppHandle {
 public:
  Status emit(std::string_view event, const json::Ordered& payload) override;
  bool request_exit(int code) override;
  MainWindow* main_window() override { return nullptr; }
  void post_to_main(std::function<void()> task) override;

  // Runs queued main-thread tasks until `done` is true.
  void run_until(const std::function<bool()>& done);
  std::optional<int> exit_code() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  std::optional<int> exit_code_;
};

}  // namespace tessarin::tools
