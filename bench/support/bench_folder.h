// A fresh folder for a benchmark's files under the temporary directory,
// tessarin-BENCH-bench-NAME-<random>; the benchmark removes it when it is done.
#pragma once

#include <filesystem>
#include <random>
#include <string>
#include <string_view>

namespace tessarin::bench {

inline std::filesystem::path bench_folder(std::string_view bench, std::string_view name) {
  std::random_device rd;
  std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("tessarin-" + std::string(bench) + "-bench-" +
                                                std::string(name) + "-" + std::to_string(rd()));
  std::filesystem::create_directories(path);
  return path;
}

}  // namespace tessarin::bench
