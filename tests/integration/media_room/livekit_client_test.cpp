/*
 * Drives the real media client at three levels: directly through its audio interface, through the
 * call session service, and from outside by running programs and reading how they ended and what
 * they printed. The connection tests dial a loopback port without a listener, so the refusal comes
 * from the real network stack and no room server is needed. Expected texts are matched by prefix
 * or fragment where the wording can vary, and in full where the answer is fixed.
 */
#include "platform/media_room/livekit/livekit_client.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <sstream>

#include "calls/call_session_service.h"
#include "support/fake_app.h"
#include "support/test_environment.h"
#include "test_support.h"

namespace tessarin {
namespace {

using testing::closed_port;
using testing::run_program;

// The comparison is exact and case-sensitive, so a description that merely contains the name does
// not count; an empty list gives false.
bool names_contain(const std::vector<platform::media::AudioDevice>& devices,
                   const std::string& name) {
  for (const auto& device : devices) {
    if (device.name == name) return true;
  }
  return false;
}

TEST(PlatformAudio, ListsTheTestDevices) {
  TESSARIN_REQUIRE_ENVIRONMENT(std::getenv("PULSE_SERVER") != nullptr,
                               "no test PulseAudio daemon (scripts/with-test-env)");
  auto client = platform::media::make_livekit_client();
  auto audio = client->platform_audio();
  ASSERT_TRUE(audio.ok()) << audio.error();
  auto recording = (*audio)->recording_devices();
  auto playout = (*audio)->playout_devices();
  ASSERT_TRUE(recording.ok()) << recording.error();
  ASSERT_TRUE(playout.ok()) << playout.error();
  // The daemon's sine source "mic" and null sink "spk", under their descriptions.
  EXPECT_TRUE(names_contain(*recording, "Sine source at 440 Hz")) << recording->size();
  EXPECT_TRUE(names_contain(*playout, "Null Output")) << playout->size();
  // Starting at 1 compares each device with the one before it. Strictly rising indexes also rule
  // out duplicates, and a list of one passes without a comparison.
  for (std::size_t i = 1; i < recording->size(); ++i)
    EXPECT_LT((*recording)[i - 1].index, (*recording)[i].index);

  // A second handle while the first is alive is the same module.
  auto again = client->platform_audio();
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_EQ((*again)->recording_devices()->size(), recording->size());
  auto track = (*audio)->create_recording_track("mic");
  EXPECT_TRUE(track.ok()) << track.error();
}

// Registered on its own, with PULSE_SERVER pointing nowhere (CMakeLists.txt).
TEST(PlatformAudio, WithoutASoundServerAnswersTheError) {
  auto client = platform::media::make_livekit_client();
  auto audio = client->platform_audio();
  ASSERT_FALSE(audio.ok());
  EXPECT_EQ(audio.error(), "Failed to initialize platform audio");
}

TEST(CallSessionOnTheRealClient, ConnectToAClosedPortFailsWithTheClientsMessage) {
  calls::CallState state;
  state.media = platform::media::make_livekit_client();
  testing::FakeApp app;
  std::string url = "ws://127.0.0.1:" + std::to_string(closed_port());
  auto started = calls::CallSessionService(state, app)
                     .start(calls::CallSessionStartRequest{"c1", url, "token", false, false});
  ASSERT_FALSE(started.ok());
  std::string message = calls::command_text(started.error());
  // With position 0, rfind can only match at the very start, so this is a prefix test.
  EXPECT_EQ(message.rfind("native livekit: ", 0), 0u) << message;
  EXPECT_NE(message.find("Connection refused"), std::string::npos) << message;
  // A start that fails must leave neither a session in the state nor an event in the app.
  EXPECT_FALSE(state.session.has_value());
  EXPECT_TRUE(app.events().empty());
}

// The headless harness reaches the same session through the command surface; call tests with
// two clients drive two of these against a room server.
TEST(CallCommandsThroughTheHarness, AnswerWithTheRealClientAttached) {
  std::string url = "ws://127.0.0.1:" + std::to_string(closed_port());
  // One JSON command per line, numbered 1 to 5. The answers are expected in the same order, so
  // lines[n] carries id n + 1.
  std::string input =
      R"({"cmd":"call_media_capability","id":1})"
      "\n"
      R"({"cmd":"call_key_generate","args":{"request":{"callId":"c1"}},"id":2})"
      "\n"
      R"({"cmd":"call_session_start","args":{"request":{"callId":"c1","livekitUrl":")" +
      url +
      R"(","routingToken":"t","e2eeRequired":true,"useE2ee":true}},"id":3})"
      "\n"
      R"({"cmd":"call_session_get_state","args":{"request":{"handle":"sess_x"}},"id":4})"
      "\n"
      R"({"cmd":"call_session_disconnect","args":{},"id":5})"
      "\n";
  // run_program writes the whole input before it reads any output, so this text has to stay small
  // enough for the pipe's buffer.
  auto run = run_program({TESSARIN_INVOKE}, input);
  EXPECT_EQ(run.exit_status, 0) << run.err;
  std::vector<std::string> lines;
  std::istringstream out(run.out);
  for (std::string line; std::getline(out, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 5u) << run.out;
  EXPECT_EQ(
      lines[0],
      R"({"id":1,"ok":{"nativeLivekit":true,"nativeE2ee":true,"mic":true,"backend":"livekit-ffi"}})");
  EXPECT_EQ(lines[1].rfind(R"({"id":2,"ok":{"roomKeyB64":")", 0), 0u) << lines[1];
  // The refused connection leaves no session behind, which is why command 4 answers an error,
  // while the disconnect in command 5 still succeeds with null.
  EXPECT_EQ(lines[2].rfind(R"({"id":3,"err":"native livekit: )", 0), 0u) << lines[2];
  EXPECT_EQ(lines[3], R"({"id":4,"err":"internal: no active session"})");
  EXPECT_EQ(lines[4], R"({"id":5,"ok":null})");
}

TEST(Ostrell, WrongArgumentsPanicWithTheUsage) {
  // The first entry is the program itself, so these lists pass no argument and one argument where
  // the usage names two.
  for (const std::vector<std::string>& argv :
       {std::vector<std::string>{OSTRELL_PATH},
        std::vector<std::string>{OSTRELL_PATH, "ws://127.0.0.1:7880"}}) {
    auto run = run_program(argv);
    // The signal field stays 0 for a program that exits by itself, so this tells an abort from an
    // ordinary error exit.
    EXPECT_EQ(run.signal, SIGABRT) << argv.size();
    EXPECT_EQ(run.err, "usage: ostrell <livekit_url> <token>\n");
    EXPECT_EQ(run.err.find("[spike]"), std::string::npos);
    EXPECT_EQ(run.out, "");
  }
}

TEST(Ostrell, AFailedConnectEndsWithAnErrorLine) {
  std::string url = "ws://127.0.0.1:" + std::to_string(closed_port());
  auto run = run_program({OSTRELL_PATH, url, "token", "ignored third argument"});
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(run.out, "");
  // The ellipsis takes several bytes, and size() counts bytes, so the same length cuts this line
  // off cleanly below.
  const std::string first = "[spike] connecting to " + url + " \u2026\n";
  ASSERT_EQ(run.err.substr(0, first.size()), first) << run.err;
  std::string rest = run.err.substr(first.size());
  EXPECT_EQ(rest.rfind("Error: connect failed: ", 0), 0u) << rest;
  EXPECT_NE(rest.find("Connection refused"), std::string::npos) << rest;
  // Exactly one newline in the remainder rules out an error spread over several lines.
  EXPECT_EQ(std::count(rest.begin(), rest.end(), '\n'), 1) << rest;
}

}  // namespace
}  // namespace tessarin
