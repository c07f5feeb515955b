/*
 * Runs the probe against a fake media client and compares its stderr output, line by line, with
 * what a user would see. The fixture owns the io_context, the threads that run it and the fake.
 * Tests prepare the client and its next_room first, then call run with a hang-up callable: its
 * success lets the probe close the room and finish, its error ends the probe early. Printing of
 * single events is also tested alone through room_event_line.
 */
#include "probe.h"

#include <gtest/gtest.h>

#include <asio/executor_work_guard.hpp>
#include <chrono>
#include <sstream>
#include <thread>

#include "event_lines.h"
#include "support/fake_media_room.h"

namespace ostrell {
namespace {

using namespace std::chrono_literals;
namespace media = tessarin::platform::media;
using tessarin::testing::FakeMediaRoomClient;

// The later arguments have defaults because many kinds of event carry no identity, reason or
// track.
media::RoomEvent event_of(media::RoomEventKind kind, std::string identity = "",
                          std::string reason = "",
                          media::TrackKind track_kind = media::TrackKind::kUnknown) {
  media::RoomEvent event;
  event.kind = kind;
  event.participant_identity = std::move(identity);
  event.disconnect_reason = std::move(reason);
  event.track_kind = track_kind;
  return event;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  // getline drops the newline and yields no extra empty entry after the last one, so the vector's
  // size is the number of lines printed.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Member order matters: work is built from runtime's executor, so runtime has to be declared
// first. Threads start in the constructor body, when all members exist.
class ProbeTest : public ::testing::Test {
 protected:
  ProbeTest() {
    // The work guard is already held, so run() keeps waiting for handlers instead of returning at
    // once.
    for (int i = 0; i < 2; ++i) workers.emplace_back([this] { runtime.run(); });
  }
  ~ProbeTest() override {
    // The order counts: closing the events lets the event task end, then the guard goes and the
    // context stops, which makes run() return. Only then can the joins finish, and a thread left
    // unjoined would terminate the process.
    for (auto& room : client.rooms) room->events->close();  // ends the event task
    work.reset();
    runtime.stop();
    for (auto& worker : workers) worker.join();
  }

  // Runs the probe and answers its status and its standard-error lines.
  std::pair<tessarin::Status, std::vector<std::string>> run(const HangUpWait& hang_up) {
    ::testing::internal::CaptureStderr();
    tessarin::Status status = run_probe(client, runtime, hang_up, "ws://127.0.0.1:7880", "tok");
    return {status, lines_of(::testing::internal::GetCapturedStderr())};
  }

  asio::io_context runtime;
  asio::executor_work_guard<asio::io_context::executor_type> work{runtime.get_executor()};
  std::vector<std::thread> workers;
  FakeMediaRoomClient client;
};

TEST(RoomEventLine, PrintsFourKindsOfEvent) {
  struct Case {
    media::RoomEvent event;
    const char* line;  // nullptr: nothing printed
  };
  // A participant's own disconnect reason is left out of the line, while the reason for the room's
  // disconnect is printed.
  const Case cases[] = {
      {event_of(media::RoomEventKind::kParticipantConnected, "bob"),
       "[spike] participant connected: bob"},
      {event_of(media::RoomEventKind::kParticipantDisconnected, "bob", "ClientInitiated"),
       "[spike] participant left: bob"},
      {event_of(media::RoomEventKind::kTrackSubscribed, "bob", "", media::TrackKind::kVideo),
       "[spike] track subscribed from bob: Video"},
      {event_of(media::RoomEventKind::kDisconnected, "", "ServerShutdown"),
       "[spike] disconnected: ServerShutdown"},
      {event_of(media::RoomEventKind::kTrackMuted, "bob"), nullptr},
      {event_of(media::RoomEventKind::kActiveSpeakersChanged), nullptr},
      {event_of(media::RoomEventKind::kOther), nullptr},
  };
  for (const Case& c : cases) {
    auto line = room_event_line(c.event);
    if (c.line == nullptr) {
      EXPECT_FALSE(line.has_value()) << *line;
    } else {
      EXPECT_EQ(line.value_or("<none>"), c.line);
    }
  }
}

TEST_F(ProbeTest, JoinsPublishesPrintsEventsAndHangsUp) {
  // Two entries give the count in the devices line and one rec line each, with the index in
  // brackets.
  client.audio->recording = {{0, "default: Sine source at 440 Hz", ""},
                             {1, "Sine source at 440 Hz", ""}};
  // Kept from before the run: connecting hands out this room, so the test can queue events in it
  // now and inspect it later.
  auto room = client.next_room;
  // Six events go in but four lines come out: the mute has no line, and "late" comes after the
  // disconnect, where printing ends.
  for (const auto& event :
       {event_of(media::RoomEventKind::kParticipantConnected, "bob"),
        event_of(media::RoomEventKind::kTrackSubscribed, "bob", "", media::TrackKind::kAudio),
        event_of(media::RoomEventKind::kTrackMuted, "bob"),
        event_of(media::RoomEventKind::kParticipantDisconnected, "bob"),
        event_of(media::RoomEventKind::kDisconnected, "", "RoomDeleted"),
        event_of(media::RoomEventKind::kParticipantConnected, "late")}) {
    room->events->push(event);
  }
  std::chrono::steady_clock::time_point hung_up;
  auto [status, lines] = run([&]() -> tessarin::Status {
    std::this_thread::sleep_for(200ms);  // the event task prints what is queued
    // Taken as the last act of the wait, so the difference checked below covers just the hang-up
    // itself.
    hung_up = std::chrono::steady_clock::now();
    return {};
  });
  auto finished = std::chrono::steady_clock::now();
  ASSERT_TRUE(status.ok()) << status.error();
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "[spike] connecting to ws://127.0.0.1:7880 \u2026",
                       "[spike] connected as me room=room-1 state=Connected",
                       "[spike] audio devices: 2 recording, 1 playout",
                       "  rec[0] default: Sine source at 440 Hz",
                       "  rec[1] Sine source at 440 Hz",
                       "[spike] microphone published \u2014 speak into the mic. Ctrl+C to hang up.",
                       "[spike] participant connected: bob",
                       "[spike] track subscribed from bob: Audio",
                       "[spike] participant left: bob",
                       "[spike] disconnected: RoomDeleted",
                       "[spike] hanging up\u2026",
                       "[spike] done.",
                   }));
  EXPECT_EQ(room->closes(), 1);
  // The probe stays at least two seconds between the end of the wait and its return.
  EXPECT_GE(finished - hung_up, 2s);
  ASSERT_EQ(room->published.size(), 1u);
  EXPECT_EQ(room->published_track_names[0], "mic");
  EXPECT_EQ(room->published[0].source, media::TrackSource::kMicrophone);
  EXPECT_FALSE(client.connects[0].options.encryption.has_value());
}

TEST_F(ProbeTest, FailuresStopBeforeAnythingIsClosed) {
  struct Case {
    const char* name;
    std::function<void(FakeMediaRoomClient&)> break_it;
    const char* error;
    // Lines printed before the failure. For publish that is 4: connecting, connected, the device
    // counts and one rec line for the fake's default device. A failed wait comes after the
    // microphone line, hence 5.
    std::size_t lines;
  };
  for (const Case& c : {
           Case{"connect", [](FakeMediaRoomClient& fake) { fake.connect_error = "refused"; },
                "connect failed: refused", 1},
           Case{"audio",
                [](FakeMediaRoomClient& fake) {
                  fake.audio_error = "Failed to initialize platform audio";
                },
                "platform audio: Failed to initialize platform audio", 2},
           Case{"publish",
                [](FakeMediaRoomClient& fake) { fake.next_room->publish_error = "timeout"; },
                "publish mic: timeout", 4},
           Case{"hang-up wait", [](FakeMediaRoomClient&) {}, "Ctrl+C handler: refused", 5},
       }) {
    // A fresh fake for each row, so an error set by an earlier row does not carry over.
    client = FakeMediaRoomClient();
    c.break_it(client);
    auto room = client.next_room;
    // The wait fails in all rows, but the first three stop before reaching it; the last row breaks
    // nothing in the fake and so shows this error.
    auto [status, lines] =
        run([]() -> tessarin::Status { return tessarin::fail("Ctrl+C handler: refused"); });
    ASSERT_FALSE(status.ok()) << c.name;
    EXPECT_EQ(status.error(), c.error);
    EXPECT_EQ(lines.size(), c.lines) << c.name;
    // An early end returns the error without closing the room, even when it had been joined.
    EXPECT_EQ(room->closes(), 0) << c.name;
  }
}

TEST_F(ProbeTest, NoRecordingDevicesPrintNoRecLine) {
  client.audio->recording.clear();
  auto [status, lines] = run([]() -> tessarin::Status { return tessarin::fail("stop"); });
  // Must abort here on short output, because the indexing below would read past the end of the
  // vector.
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[2], "[spike] audio devices: 0 recording, 1 playout");
  // Directly after the device counts, so no rec line came between them.
  EXPECT_EQ(lines[3], "[spike] microphone published \u2014 speak into the mic. Ctrl+C to hang up.");
}

}  // namespace
}  // namespace ostrell
