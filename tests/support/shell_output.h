#pragma once

#include <cstdio>
#include <string>

namespace tessarin::testing {

// Runs a shell command and answers its standard output (empty when it cannot start).
inline std::string shell_output(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
  ::pclose(pipe);
  return out;
}

}  // namespace tessarin::testing
