// Interleaved rounds: a measured task and its reference timed alternately in the same run, so
// that a busy machine slows both alike. Printed as the median of the per-round values with
// their spread (lowest and highest round).
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace tessarin::bench {

template <typename F>
double time_ns(F&& body) {
  auto start = std::chrono::steady_clock::now();
  body();
  return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
}

inline double median_of(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  std::size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

struct Spread {
  double median = 0, low = 0, high = 0;
};

inline Spread spread_of(const std::vector<double>& values) {
  if (values.empty()) return {};
  auto [low, high] = std::minmax_element(values.begin(), values.end());
  return {median_of(values), *low, *high};
}

// "<what> <median> <unit> (rounds <low>-<high>) <goal>" for values already in `unit`.
inline void print_value(const char* what, const std::vector<double>& values, const char* unit,
                        const char* goal) {
  Spread s = spread_of(values);
  std::printf("%-66s %9.2f %s (rounds %.2f-%.2f)  %s\n", what, s.median, unit, s.low, s.high, goal);
}

// The per-round ratios a[i] / b[i]: their median and spread.
inline void print_ratio(const char* what, const std::vector<double>& a,
                        const std::vector<double>& b, const char* goal) {
  std::vector<double> ratios;
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) ratios.push_back(a[i] / b[i]);
  if (ratios.empty()) return;
  Spread s = spread_of(ratios);
  std::printf("%-66s %9.2fx  (rounds %.2f-%.2f)  %s\n", what, s.median, s.low, s.high, goal);
}

}  // namespace tessarin::bench
