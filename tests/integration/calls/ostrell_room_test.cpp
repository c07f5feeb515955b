// The ostrell probe in a room of the test room server: a second participant arriving and
// leaving, its microphone track, the server's leave and the hang-up on Ctrl+C.
#include <gtest/gtest.h>

#include "room_env.h"
#include "support/test_environment.h"

namespace tessarin {
namespace {

using namespace std::chrono_literals;
using testing::ChildProgram;

const std::string kPublished =
    "[spike] microphone published \u2014 speak into the mic. Ctrl+C to hang up.";

// The line after the hang-up's close: the close's own disconnection event may print its line
// first, if the event task still runs.
std::optional<std::string> next_line_after_close(ChildProgram& probe) {
  auto line = probe.next_line(5s);
  if (line == "[spike] disconnected: ClientInitiated") line = probe.next_line(5s);
  return line;
}

TEST(OstrellInARoom, PrintsArrivalTrackDepartureServerLeaveAndHangsUp) {
  auto server = testing::room_server_from_environment();
  TESSARIN_REQUIRE_ENVIRONMENT(server, "needs scripts/netns-run --room-server");
  TESSARIN_REQUIRE_ENVIRONMENT(std::getenv("PULSE_SERVER") != nullptr,
                               "needs scripts/with-test-env (no PULSE_SERVER)");
  const std::string room = "probe";

  ChildProgram first({OSTRELL_PATH, server->url, testing::mint_token("first", room)});
  ASSERT_TRUE(first.started());
  ASSERT_EQ(first.next_line(), "[spike] connecting to " + server->url + " \u2026");
  ASSERT_EQ(first.next_line(), "[spike] connected as first room=" + room + " state=Connected");
  ASSERT_TRUE(first.wait_for_line(kPublished)) << first.transcript();

  ChildProgram second({OSTRELL_PATH, server->url, testing::mint_token("second", room)});
  ASSERT_TRUE(second.wait_for_line(kPublished)) << second.transcript();
  EXPECT_EQ(first.next_line(), "[spike] participant connected: second") << first.transcript();
  EXPECT_EQ(first.next_line(), "[spike] track subscribed from second: Audio") << first.transcript();
  EXPECT_EQ(second.next_line(), "[spike] track subscribed from first: Audio")
      << second.transcript();

  // The second one hangs up: it says so, ends with status 0, and the first sees it leave.
  second.signal(SIGINT);
  EXPECT_EQ(second.next_line(), "[spike] hanging up\u2026") << second.transcript();
  auto hung_up = std::chrono::steady_clock::now();
  EXPECT_EQ(next_line_after_close(second), "[spike] done.") << second.transcript();
  EXPECT_GE(std::chrono::steady_clock::now() - hung_up, 1900ms);
  EXPECT_EQ(second.wait_exit(), 0);
  EXPECT_EQ(first.next_line(), "[spike] participant left: second") << first.transcript();

  // The server ends the room; the probe keeps waiting for Ctrl+C.
  ASSERT_TRUE(testing::post_control(*server, "/rooms/" + room + "/delete"));
  EXPECT_EQ(first.next_line(), "[spike] disconnected: RoomDeleted") << first.transcript();
  EXPECT_EQ(first.next_line(1s), std::nullopt) << first.transcript();
  first.signal(SIGINT);
  EXPECT_EQ(first.next_line(), "[spike] hanging up\u2026") << first.transcript();
  EXPECT_EQ(next_line_after_close(first), "[spike] done.") << first.transcript();
  EXPECT_EQ(first.wait_exit(), 0);
  EXPECT_EQ(first.next_line(1s), std::nullopt) << first.transcript();
}

}  // namespace
}  // namespace tessarin
