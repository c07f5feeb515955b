// An application handle that records the events emitted to the page.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "common/app_handle.h"

namespace tessarin::testing {

// Stores a copy of each emitted name and payload under one mutex, so a test can emit on one thread
// and inspect or wait on another. Readers get copies of the list, which later emits and clear()
// leave untouched.
class RecordingApp final : public AppHandle {
 public:
  struct Event {
    std::string name;
    json::Ordered payload;
  };

  Status emit(std::string_view event, const json::Ordered& payload) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      events_.push_back({std::string(event), payload});
    }
    // Notified after the lock is released, so a woken waiter need not block on a mutex the emitter
    // still holds.
    changed_.notify_all();
    return {};
  }
  bool request_exit(int /*code*/) override { return true; }
  MainWindow* main_window() override { return nullptr; }
  // Runs the task inline on the calling thread, so it has finished when this returns.
  void post_to_main(std::function<void()> task) override { task(); }

  std::vector<Event> events() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }
  std::vector<Event> events_named(std::string_view name) const {
    std::vector<Event> out;
    for (auto& event : events()) {
      if (event.name == name) out.push_back(event);
    }
    return out;
  }
  // Waits until at least `count` events have been emitted; false on timeout.
  bool wait_for(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    std::unique_lock<std::mutex> lock(mutex_);
    // Counts everything since the last clear(), not since this call: with 2 events stored,
    // wait_for(2) returns at once.
    return changed_.wait_for(lock, timeout, [&] { return events_.size() >= count; });
  }
  void clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.clear();
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Event> events_;
};

}  // namespace tessarin::testing
