/*
 * Both overloads build the whole line first and pass it to one writer, which holds a lock across
 * write and flush so that lines from different threads do not interleave.
 */
#include "common/log.h"

#include <cstdio>
#include <mutex>
#include <string>

namespace tessarin {
namespace {

void write_line(const std::string& line) {
  static std::mutex stderr_mutex;
  std::lock_guard<std::mutex> lock(stderr_mutex);
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace

void log_line(std::string_view message) {
  write_line("[tessarin] " + std::string(message) + "\n");
}

void log_line(std::string_view category, std::string_view message) {
  write_line("[tessarin:" + std::string(category) + "] " + std::string(message) + "\n");
}

}  // namespace tessarin
