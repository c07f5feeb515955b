#include "tools/headless_app.h"

#include <cstdio>
#include <string>

namespace tessarin::tools {

Status HeadlessApp::emit(std::string_view event, const json::Ordered& payload) {
  json::Ordered line = {{"event", std::string(event)}, {"payload", payload}};
  std::string text = json::dump(line) + "\n";
  post_to_main([text] {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
  });
  return {};
}

bool HeadlessApp::request_exit(int code) {
  std::lock_guard<std::mutex> lock(mutex_);
  exit_code_ = code;
  wake_.notify_all();
  return true;
}

void HeadlessApp::post_to_main(std::function<void()> task) {
  std::lock_guard<std::mutex> lock(mutex_);
  tasks_.push_back(std::move(task));
  wake_.notify_all();
}

void HeadlessApp::run_until(const std::function<bool()>& done) {
  // Tasks already queued run first, so that events sent by a command that has answered
  // (a synchronous one answers before this is called) are not left behind.
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      if (tasks_.empty()) {
        lock.unlock();
        if (done()) return;
        lock.lock();
        wake_.wait(lock, [this] { return !tasks_.empty(); });
      }
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    task();
  }
}

std::optional<int> HeadlessApp::exit_code() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return exit_code_;
}

}  // namespace tessarin::tools
