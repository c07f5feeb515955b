// The one thread on which the window's synchronous commands run: one at a time, in the order the
// page sent them, so that a long command (file work, key derivation, a catch-up's openings) never
// holds the main loop that takes the window's input and paints it. A command that works the
// window, tray or loop itself runs on the main thread in its turn while this thread waits for
// it, so the order of all synchronous commands stays the order sent.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "app/dispatcher.h"
#include "common/app_handle.h"

namespace tessarin::app {

class CommandWorker {
 public:
  using Task = std::function<void()>;

  CommandWorker();
  CommandWorker(const CommandWorker&) = delete;
  CommandWorker& operator=(const CommandWorker&) = delete;
  // Runs what was posted, then ends the thread.
  ~CommandWorker();

  void post(Task task);

 private:
  void loop();

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Task> queue_;
  bool stopping_ = false;
  std::thread thread_;
};

// The host's route for one command: a synchronous one is queued on the worker (and handed to
// the main thread there when its mode asks for it), an asynchronous one goes to the dispatcher
// at once. False, as the dispatcher's, when the name is no command.
bool route_command(CommandWorker& worker, CommandEnv& env, Invocation invocation);

}  // namespace tessarin::app
