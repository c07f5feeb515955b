// A test that needs something of its environment (a room server, a sound server, a D-Bus
// session, the right to mount) and does not find it: skipped with the reason on a developer's
// machine, failed with the reason in CI (CI=true or CI=1), where a skip would let a run pass that
// tested less than it claims. scripts/missing-environment is the same rule for scripts.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string_view>

namespace tessarin::testing {

inline bool running_in_ci() {
  const char* ci = std::getenv("CI");
  if (ci == nullptr) return false;
  std::string_view value(ci);
  return value == "true" || value == "TRUE" || value == "True" || value == "1";
}

}  // namespace tessarin::testing

// Leaves the current test (or its SetUp) when `available` is false: a skip outside CI, a fatal
// failure in CI; `reason` is streamed into the message.
#define TESSARIN_REQUIRE_ENVIRONMENT(available, reason)                          \
  do {                                                                           \
    if (!(available)) {                                                          \
      if (::tessarin::testing::running_in_ci())                                  \
        GTEST_FAIL() << "missing test environment (fails under CI): " << reason; \
      else                                                                       \
        GTEST_SKIP() << reason;                                                  \
    }                                                                            \
  } while (false)
