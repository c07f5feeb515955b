// ostrell: a console probe that joins one media room. Usage: ostrell <livekit_url> <token>.
// Progress lines go to standard error; exit status 0 after "[spike] done.", 1 after "Error: ".
#include <algorithm>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <string>
#include <thread>
#include <vector>

#include "console.h"
#include "platform/media_room/livekit/livekit_client.h"
#include "probe.h"

int main(int argc, char** argv) {
  if (argc < 3) ostrell::panic("usage: ostrell <livekit_url> <token>");
  std::string livekit_url = argv[1];
  std::string token = argv[2];

  // The runtime: one worker per core, at least two, since the event task holds one while it
  // waits for events and the Ctrl+C wait needs another.
  asio::io_context runtime;
  auto work = asio::make_work_guard(runtime);
  unsigned worker_count = std::max(2u, std::thread::hardware_concurrency());
  std::vector<std::thread> workers;
  for (unsigned i = 0; i < worker_count; ++i) workers.emplace_back([&runtime] { runtime.run(); });

  auto client = tessarin::platform::media::make_livekit_client();
  // Kept until the program ends: once installed, the Ctrl+C handler stays.
  ostrell::HangUpWait wait_for_ctrl_c = ostrell::ctrl_c_wait(runtime);
  tessarin::Status status =
      ostrell::run_probe(*client, runtime, wait_for_ctrl_c, livekit_url, token);
  if (!status.ok()) ostrell::print_line("Error: " + ostrell::one_line(status.error()));

  work.reset();
  runtime.stop();
  for (auto& worker : workers) worker.join();
  return status.ok() ? 0 : 1;
}
