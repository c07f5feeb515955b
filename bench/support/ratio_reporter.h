// A console reporter that also keeps each benchmark's time per iteration (ns), so that a
// benchmark program can print ratios against a reference measured in the same run.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace tessarin::bench {

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // `label_width`: the column the ratios' descriptions are padded to.
  explicit RatioReporter(int label_width = 58) : label_width_(label_width) {}

  std::map<std::string, double> ns;

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) {
      if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
        ns[run.benchmark_name()] = run.GetAdjustedRealTime() * multiplier(run.time_unit);
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // Prints "<what> <a / b>x <goal>"; nothing when either benchmark did not run.
  void ratio(const char* what, const std::string& a, const std::string& b, const char* goal) {
    if (ns.count(a) == 0 || ns.count(b) == 0) return;
    std::printf("%-*s %8.2fx  %s\n", label_width_, what, ns[a] / ns[b], goal);
  }

 private:
  static double multiplier(benchmark::TimeUnit unit) {
    switch (unit) {
      case benchmark::kSecond:
        return 1e9;
      case benchmark::kMillisecond:
        return 1e6;
      case benchmark::kMicrosecond:
        return 1e3;
      default:
        return 1;
    }
  }

  int label_width_;
};

}  // namespace tessarin::bench
