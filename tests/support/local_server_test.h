// What the tests of the HTTP commands against a LocalHttpServer share: the loopback switch held
// for a test, a fixture with a server on the test's routes, and a command's arguments of one
// field.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>

#include "common/command.h"
#include "support/local_http_server.h"

namespace tessarin::testing {

// TESSARIN_TEST_ALLOW_LOOPBACK, which lets the guarded HTTP clients reach 127.0.0.1 (and only
// that), set or cleared while the object lives and cleared when it goes.
class LoopbackSwitch {
 public:
  explicit LoopbackSwitch(bool allowed) { set(allowed); }
  ~LoopbackSwitch() { set(false); }
  LoopbackSwitch(const LoopbackSwitch&) = delete;
  LoopbackSwitch& operator=(const LoopbackSwitch&) = delete;

  void set(bool allowed) {
    if (allowed)
      ::setenv(kVariable, "1", 1);
    else
      ::unsetenv(kVariable);
  }

 private:
  static constexpr const char* kVariable = "TESSARIN_TEST_ALLOW_LOOPBACK";
};

// A test with a local server answering through `routes`, loopback destinations allowed or not.
template <void (*routes)(const RecordedRequest&, ReplyStream&), bool loopback_allowed>
class LocalServerTest : public ::testing::Test {
 protected:
  LoopbackSwitch loopback{loopback_allowed};
  LocalHttpServer server{routes};
};

// The arguments of `command` as the page sends them: an object of the one field `field`.
inline CommandArgs one_field_args(std::string command, const std::string& field,
                                  json::Ordered value) {
  return CommandArgs{std::move(command),
                     json::Value::from_json(json::Ordered{{field, std::move(value)}})};
}

}  // namespace tessarin::testing
