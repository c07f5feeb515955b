#include <gtest/gtest.h>

#include <asio/executor_work_guard.hpp>
#include <chrono>
#include <csignal>
#include <thread>

#include "probe.h"

namespace ostrell {
namespace {

using namespace std::chrono_literals;

bool sigint_handled() {
  struct sigaction current {};
  ::sigaction(SIGINT, nullptr, &current);
  return current.sa_handler != SIG_DFL && current.sa_handler != SIG_IGN;
}

TEST(CtrlCWait, ReturnsOnCtrlCAndKeepsItsHandler) {
  asio::io_context runtime;
  auto work = asio::make_work_guard(runtime);
  std::thread worker([&runtime] { runtime.run(); });
  {
    HangUpWait wait = ctrl_c_wait(runtime);
    EXPECT_FALSE(sigint_handled());  // nothing is installed before the wait
    std::thread presser([] {
      while (!sigint_handled()) std::this_thread::sleep_for(5ms);
      std::raise(SIGINT);
    });
    EXPECT_TRUE(wait().ok());
    presser.join();
    // A second Ctrl+C during the hang-up does not end the program.
    EXPECT_TRUE(sigint_handled());
    std::raise(SIGINT);
    std::this_thread::sleep_for(20ms);
  }
  work.reset();
  runtime.stop();
  worker.join();
}

}  // namespace
}  // namespace ostrell
