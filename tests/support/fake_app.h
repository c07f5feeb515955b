// The application handle of the tests: records events, exit requests and window requests.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/app_handle.h"

namespace tessarin::testing {

class FakeWindow final : public MainWindow {
 public:
  void show() override {
    calls.push_back("show");
    visible = true;
  }
  void hide() override {
    calls.push_back("hide");
    visible = false;
    minimised = false;
  }
  void unminimize() override {
    calls.push_back("unminimize");
    minimised = false;
  }
  void focus() override { calls.push_back("focus"); }
  bool is_visible() override { return visible; }
  Status request_attention() override {
    calls.push_back("attention");
    return {};
  }

  // Records the width of every icon offered; refuses the one `refuse_width` wide.
  Status set_icon(const RgbaImage& image) override {
    icon_attempts.push_back(image.width);
    if (refuse_width == image.width) return fail(std::string("refused"));
    icon_width = image.width;
    return {};
  }

  bool visible = true;
  bool minimised = false;
  std::vector<std::string> calls;
  std::uint32_t refuse_width = 0;
  std::uint32_t icon_width = 0;
  std::vector<std::uint32_t> icon_attempts;
};

// Events may be emitted from any thread (the call layer emits from its workers); the other
// records are the main thread's.
class FakeApp final : public AppHandle {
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
    changed_.notify_all();
    return {};
  }
  bool request_exit(int code) override {
    exit_requests.push_back(code);
    return exit_deliverable;
  }
  MainWindow* main_window() override { return has_window ? &window : nullptr; }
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
  std::vector<std::string> event_names() const {
    std::vector<std::string> names;
    for (const auto& event : events()) names.push_back(event.name);
    return names;
  }
  // Waits until at least `count` events have been emitted; false on timeout.
  bool wait_for(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return events_.size() >= count; });
  }
  void clear_events() {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.clear();
  }

  FakeWindow window;
  bool has_window = true;
  bool exit_deliverable = true;
  std::vector<int> exit_requests;

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Event> events_;
};

}  // namespace tessarin::testing
