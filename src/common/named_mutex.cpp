/*
 * Ends the process by abort, which runs no destructors, so the message is written and flushed
 * first.
 */
#include "common/named_mutex.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace tessarin {

void fatal_broken_lock(std::string_view name) {
  std::string line = std::string(name) + " poisoned: a previous holder failed while holding it\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  std::abort();
}

}  // namespace tessarin
