#include "calls/room_event_pump.h"

#include <gtest/gtest.h>

#include <thread>

#include "calls/call_session_service.h"
#include "support/fake_app.h"
#include "support/fake_media_room.h"

namespace tessarin::calls {
namespace {

using namespace std::chrono_literals;
using platform::media::RoomEvent;
using platform::media::RoomEventKind;
using platform::media::RoomEventStream;
using testing::FakeApp;

// Setting the kind is enough: the callId and handle in the expected payload come from the pump's
// arguments, not from the event.
RoomEvent event_of(RoomEventKind kind) {
  RoomEvent event;
  event.kind = kind;
  return event;
}

// Polls for at most 200 * 10 ms = 2 s, so a pump that never stops fails the test instead of
// hanging it.
bool wait_finished(const RoomEventPump& pump) {
  for (int i = 0; i < 200 && !pump.finished(); ++i) std::this_thread::sleep_for(10ms);
  return pump.finished();
}

// Keeps the order of emission and leaves out events sent under other names.
std::vector<std::string> kinds(const FakeApp& app) {
  std::vector<std::string> out;
  for (const auto& event : app.events_named("call://event")) out.push_back(event.payload["kind"]);
  return out;
}

TEST(RoomEventPump, ForwardsSevenKindsOfChange) {
  struct Case {
    RoomEventKind kind;
    const char* forwarded;  // nullptr: dropped
  };
  for (const Case& c : {
           Case{RoomEventKind::kParticipantConnected, "participant_connected"},
           Case{RoomEventKind::kParticipantDisconnected, "participant_disconnected"},
           Case{RoomEventKind::kTrackMuted, "track_muted"},
           Case{RoomEventKind::kTrackUnmuted, "track_unmuted"},
           Case{RoomEventKind::kActiveSpeakersChanged, "active_speakers"},
           Case{RoomEventKind::kConnectionStateChanged, "connection_state"},
           Case{RoomEventKind::kDisconnected, "disconnected"},
           Case{RoomEventKind::kTrackSubscribed, nullptr},
           Case{RoomEventKind::kTrackPublished, nullptr},
           Case{RoomEventKind::kLocalTrackPublished, nullptr},
           Case{RoomEventKind::kParticipantNameChanged, nullptr},
           Case{RoomEventKind::kReconnecting, nullptr},
           Case{RoomEventKind::kOther, nullptr},
       }) {
    auto kind = call_event_kind(c.kind);
    if (c.forwarded == nullptr) {
      EXPECT_FALSE(kind.has_value()) << static_cast<int>(c.kind);
    } else {
      EXPECT_EQ(kind.value_or("<none>"), c.forwarded);
    }
  }
}

TEST(RoomEventPump, EmitsInOrderAndStopsAfterTheDisconnection) {
  FakeApp app;
  auto stream = std::make_shared<RoomEventStream>();
  // All seven events are queued before the pump starts, so timing cannot change the result. Two
  // are of dropped kinds and one follows the disconnection, which leaves 7 - 2 - 1 = 4.
  for (RoomEventKind kind : {RoomEventKind::kParticipantConnected, RoomEventKind::kOther,
                             RoomEventKind::kTrackSubscribed, RoomEventKind::kTrackMuted,
                             RoomEventKind::kActiveSpeakersChanged, RoomEventKind::kDisconnected,
                             RoomEventKind::kConnectionStateChanged}) {
    stream->push(event_of(kind));
  }
  auto pump = spawn_room_event_pump(stream, app, "sess_1", "call-1");
  ASSERT_TRUE(wait_finished(*pump));
  EXPECT_EQ(kinds(app), (std::vector<std::string>{"participant_connected", "track_muted",
                                                  "active_speakers", "disconnected"}));
  EXPECT_EQ(json::dump(app.events().front().payload),
            R"({"callId":"call-1","handle":"sess_1","kind":"participant_connected"})");
  // This kind is normally forwarded, so a count that stays at 4 shows the pump has really stopped
  // reading. The sleep gives a late event time to appear.
  stream->push(event_of(RoomEventKind::kParticipantConnected));
  std::this_thread::sleep_for(30ms);
  EXPECT_EQ(app.events().size(), 4u);
}

TEST(RoomEventPump, StopsWhenTheStreamEnds) {
  FakeApp app;
  auto stream = std::make_shared<RoomEventStream>();
  auto pump = spawn_room_event_pump(stream, app, "sess_1", "call-1");
  stream->push(event_of(RoomEventKind::kTrackUnmuted));
  // Closing right after the push must not lose the queued event; the pump delivers it and then
  // finishes.
  stream->close();
  ASSERT_TRUE(wait_finished(*pump));
  EXPECT_EQ(kinds(app), std::vector<std::string>{"track_unmuted"});
}

TEST(RoomEventPump, AnAbortedPumpEmitsNothingMore) {
  FakeApp app;
  auto stream = std::make_shared<RoomEventStream>();
  auto pump = spawn_room_event_pump(stream, app, "sess_1", "call-1");
  stream->push(event_of(RoomEventKind::kParticipantConnected));
  // The first event has to be out before the abort, which could otherwise overtake it and leave a
  // count of 0.
  ASSERT_TRUE(app.wait_for(1));
  pump->abort();
  stream->push(event_of(RoomEventKind::kParticipantDisconnected));
  ASSERT_TRUE(wait_finished(*pump));
  EXPECT_EQ(app.events().size(), 1u);
}

TEST(RoomEventPump, RunsForTheSessionAndStopsBeforeItsRoomCloses) {
  FakeApp app;
  CallState state;
  auto client = std::make_shared<testing::FakeMediaRoomClient>();
  state.media = client;
  // The fake room sends these while closing. Both are kinds the pump forwards, so a pump still
  // running at that point would add to the count checked at the end.
  client->next_room->events_on_close = {event_of(RoomEventKind::kDisconnected),
                                        event_of(RoomEventKind::kConnectionStateChanged)};
  CallSessionService session(state, app);
  auto started = session.start(CallSessionStartRequest{"c1", "ws://x", "t", false, false});
  ASSERT_TRUE(started.ok());
  auto& room = *client->rooms.at(0);

  room.events->push(event_of(RoomEventKind::kParticipantConnected));
  ASSERT_TRUE(app.wait_for(3));  // call://state, call://participants, then the room's change
  auto forwarded = app.events_named("call://event");
  ASSERT_EQ(forwarded.size(), 1u);
  // The pump must carry the same handle that start returned, or the receiver could not match the
  // event to its session.
  EXPECT_EQ(forwarded[0].payload["handle"], started.value().handle);
  EXPECT_EQ(forwarded[0].payload["callId"], "c1");
  EXPECT_EQ(forwarded[0].payload["kind"], "participant_connected");

  ASSERT_TRUE(session.disconnect().ok());
  // Allows time for a stray closing event to arrive; the count must stay at the one forwarded
  // before the disconnect.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(app.events_named("call://event").size(), 1u);
}

}  // namespace
}  // namespace tessarin::calls
