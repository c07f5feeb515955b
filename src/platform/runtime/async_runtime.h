// The one shared multi-threaded async runtime of the process, created on first use.
#pragma once

#include <asio/io_context.hpp>
#include <functional>

namespace tessarin::platform {

// The runtime's executor context; its worker threads run until the process ends.
asio::io_context& shared_runtime();
// Runs `task` on a worker thread; nothing waits for it.
void spawn_detached(std::function<void()> task);

}  // namespace tessarin::platform
