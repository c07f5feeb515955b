/*
 * Writes text straight to the standard error descriptor, with one mutex held for a whole line so
 * that lines from several threads do not mix.
 */
#include "console.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <string>

namespace ostrell {
namespace {

bool write_all(const std::string& text) {
  std::size_t written = 0;
  while (written < text.size()) {
    ssize_t n = ::write(STDERR_FILENO, text.data() + written, text.size() - written);
    // An interrupted call wrote nothing, so the same bytes are tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    // A write may take part of the text: after 3 of 10 bytes the next call sends the remaining 7.
    written += static_cast<std::size_t>(n);
  }
  return true;
}

std::mutex& output_mutex() {
  static std::mutex mutex;
  return mutex;
}

}  // namespace

void print_line(std::string_view line) {
  std::string text(line);
  text.push_back('\n');
  std::lock_guard<std::mutex> lock(output_mutex());
  if (!write_all(text)) std::abort();
}

// Backslashes already in the text are not doubled, so the result cannot be turned back reliably.
std::string one_line(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else {
      out.push_back(c);
    }
  }
  return out;
}

void panic(std::string_view message) {
  {
    std::lock_guard<std::mutex> lock(output_mutex());
    (void)write_all(std::string(message) + "\n");
  }
  std::abort();
}

}  // namespace ostrell
