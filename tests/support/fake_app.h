// An application for handler tests: records events, exit requests and window requests.
#pragma once

#include <functional>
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

  bool visible = true;
  bool minimised = false;
  std::vector<std::string> calls;
};

class FakeApp final : public AppHandle {
 public:
  Status emit(std::string_view event, const json::Ordered& payload) override {
    events.emplace_back(std::string(event), payload);
    return {};
  }
  bool request_exit(int code) override {
    exit_requests.push_back(code);
    return exit_deliverable;
  }
  MainWindow* main_window() override { return has_window ? &window : nullptr; }
  void post_to_main(std::function<void()> task) override { task(); }

  std::vector<std::string> event_names() const {
    std::vector<std::string> names;
    for (const auto& [name, payload] : events) names.push_back(name);
    return names;
  }

  FakeWindow window;
  bool has_window = true;
  bool exit_deliverable = true;
  std::vector<std::pair<std::string, json::Ordered>> events;
  std::vector<int> exit_requests;
};

}  // namespace tessarin::testing
