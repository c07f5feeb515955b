// Real calls between two native call sessions in one room of the test room server, with frame
// encryption from the room key: presence, hearing the other side's microphone (the test sound
// server's sine source), mute, leaving, and a room key that does not match.
#include <gtest/gtest.h>

#include "peer.h"
#include "support/test_environment.h"

namespace tessarin {
namespace {

using namespace std::chrono_literals;
using testing::kHeardRms;
using testing::kSilentRms;
using testing::new_room_key;
using testing::Peer;
using testing::wait_until;

class RealCall : public ::testing::Test {
 protected:
  void SetUp() override {
    auto found = testing::room_server_from_environment();
    TESSARIN_REQUIRE_ENVIRONMENT(found, "needs scripts/netns-run --room-server");
    TESSARIN_REQUIRE_ENVIRONMENT(std::getenv("PULSE_SERVER") != nullptr,
                                 "needs scripts/with-test-env (no PULSE_SERVER)");
    server_ = *found;
  }
  testing::RoomServer server_;
};

TEST_F(RealCall, SameRoomKeyBothHearMuteIsSeenAndLeavingIsReported) {
  const std::string room = "same-key";
  const std::string key = new_room_key();
  Peer alice("alice", 440);
  Peer bob("bob", 660);
  ASSERT_EQ(alice.join(server_, room, key), "");
  ASSERT_EQ(bob.join(server_, room, key), "");

  // Presence on both sides, and the arrival as one event of the page.
  ASSERT_TRUE(wait_until([&] { return !alice.remote("bob").is_null(); }));
  ASSERT_TRUE(wait_until([&] { return !bob.remote("alice").is_null(); }));
  EXPECT_EQ(alice.snapshot()["participants"].size(), 2u);
  EXPECT_EQ(alice.snapshot()["connectionState"], "Connected");
  EXPECT_EQ(alice.remote("bob")["isMuted"], false);
  ASSERT_TRUE(wait_until([&] { return alice.saw_event("participant_connected"); }));
  json::Ordered joined;
  for (const auto& event : alice.events()) {
    if (event["kind"] == "participant_connected") joined = event;
  }
  EXPECT_EQ(joined.dump(), json::Ordered({{"callId", "call-" + room},
                                          {"handle", alice.snapshot()["handle"]},
                                          {"kind", "participant_connected"}})
                               .dump());

  // Each side decrypts and hears the other's microphone.
  ASSERT_TRUE(wait_until([&] { return alice.subscribed_to("bob") && bob.subscribed_to("alice"); }));
  EXPECT_TRUE(wait_until([&] { return alice.encryption_state_of("bob") == "OK"; }));
  EXPECT_TRUE(wait_until([&] { return bob.encryption_state_of("alice") == "OK"; }));
  // Both microphones reach the server marked as frame-encrypted.
  json::Ordered rooms =
      json::Ordered::parse(testing::get_control(server_, "/rooms"), nullptr, false);
  ASSERT_TRUE(rooms.is_array() && rooms.size() == 1) << rooms.dump();
  for (const auto& participant : rooms[0]["participants"]) {
    ASSERT_EQ(participant["tracks"].size(), 1u) << participant.dump();
    EXPECT_EQ(participant["tracks"][0]["encryption"], "GCM") << participant.dump();
  }
  // The first decoded frames may still be the jitter buffer's silence.
  EXPECT_TRUE(wait_until([&] { return alice.hears("bob", 500ms) > kHeardRms; }, 10s));
  EXPECT_TRUE(wait_until([&] { return bob.hears("alice", 500ms) > kHeardRms; }, 10s));

  // Bob mutes: Alice's page is told, her snapshot shows it, and she hears silence.
  bob.set_muted(true);
  EXPECT_EQ(bob.snapshot()["muted"], true);
  EXPECT_EQ(bob.snapshot()["participants"][0]["isMuted"], true);
  ASSERT_TRUE(wait_until([&] { return alice.saw_event("track_muted"); }));
  EXPECT_EQ(alice.remote("bob")["isMuted"], true);
  // What the jitter buffer still holds plays out first; then it stays silent (longer than the
  // sound server's own short gaps).
  EXPECT_TRUE(wait_until([&] { return alice.hears("bob", 500ms) < kSilentRms; }, 5s));
  EXPECT_LT(alice.hears("bob", 1500ms), kSilentRms);
  EXPECT_TRUE(wait_until([&] { return bob.hears("alice", 500ms) > kHeardRms; }, 5s));
  bob.set_muted(false);
  ASSERT_TRUE(wait_until([&] { return alice.saw_event("track_unmuted"); }));
  EXPECT_EQ(alice.remote("bob")["isMuted"], false);
  EXPECT_TRUE(wait_until([&] { return alice.hears("bob", 500ms) > kHeardRms; }, 5s));

  // Bob leaves: Alice is told and he is gone from her snapshot; Bob's page gets nothing the
  // close itself caused.
  std::size_t bob_events = bob.event_kinds().size();
  bob.leave();
  ASSERT_TRUE(wait_until([&] { return alice.saw_event("participant_disconnected"); }));
  EXPECT_TRUE(alice.remote("bob").is_null());
  EXPECT_EQ(alice.snapshot()["participants"].size(), 1u);
  EXPECT_EQ(bob.event_kinds().size(), bob_events);
}

// The platform audio module is released with the first session and acquired again by the next.
TEST_F(RealCall, SecondCallInTheSameProcessesIsHeardAgain) {
  Peer alice("alice", 440);
  Peer bob("bob", 660);
  for (const std::string room : {"first-call", "second-call"}) {
    const std::string key = new_room_key();
    ASSERT_EQ(alice.join(server_, room, key), "") << room;
    ASSERT_EQ(bob.join(server_, room, key), "") << room;
    ASSERT_TRUE(wait_until([&] {
      return alice.subscribed_to("bob") && bob.subscribed_to("alice");
    })) << room;
    EXPECT_TRUE(wait_until([&] { return alice.hears("bob", 500ms) > kHeardRms; }, 10s)) << room;
    EXPECT_TRUE(wait_until([&] { return bob.hears("alice", 500ms) > kHeardRms; }, 10s)) << room;
    alice.leave();
    bob.leave();
  }
}

// A session whose program has no sound server joins, fails at the platform audio and leaves the
// room again: the others see it come and go, and the server holds only them.
TEST_F(RealCall, AStartWithoutASoundServerFailsAndLeavesTheRoom) {
  const std::string room = "no-sound";
  const std::string key = new_room_key();
  Peer alice("alice", 440);
  ASSERT_EQ(alice.join(server_, room, key), "");
  testing::PeerProcess mute({"PULSE_SERVER=unix:/nonexistent/tessarin-no-sound-server"});
  std::string reply = mute.ask("join " + server_.url + " " + testing::mint_token("mute", room) +
                               " call-" + room + " " + key);
  EXPECT_EQ(reply, "err native livekit: platform audio: Failed to initialize platform audio");
  auto identities_in_room = [&] {
    std::vector<std::string> identities;
    json::Ordered rooms =
        json::Ordered::parse(testing::get_control(server_, "/rooms"), nullptr, false);
    if (!rooms.is_array()) return identities;
    for (const auto& entry : rooms) {
      if (entry["name"] != room) continue;
      for (const auto& participant : entry["participants"])
        identities.push_back(participant["identity"].get<std::string>());
    }
    return identities;
  };
  EXPECT_TRUE(
      wait_until([&] { return identities_in_room() == std::vector<std::string>{"alice"}; }, 5s))
      << json::Ordered(identities_in_room()).dump();
  EXPECT_TRUE(alice.remote("mute").is_null());
  EXPECT_EQ(mute.ask("state"), "err internal: no active session");
}

TEST_F(RealCall, DifferentRoomKeysDecodeNothingAndTheServersLeaveEndsThePump) {
  const std::string room = "other-keys";
  Peer alice("alice", 440);
  Peer bob("bob", 660);
  ASSERT_EQ(alice.join(server_, room, new_room_key()), "");
  ASSERT_EQ(bob.join(server_, room, new_room_key()), "");
  ASSERT_TRUE(wait_until([&] { return alice.subscribed_to("bob") && bob.subscribed_to("alice"); }));

  // Frames arrive but do not decrypt: no OK state for the peer and nothing audible.
  std::this_thread::sleep_for(1s);
  EXPECT_LT(alice.hears("bob", 1500ms), kSilentRms);
  EXPECT_LT(bob.hears("alice", 1500ms), kSilentRms);
  EXPECT_NE(alice.encryption_state_of("bob"), "OK");
  EXPECT_NE(bob.encryption_state_of("alice"), "OK");

  // The server ends the room: the pump forwards "disconnected" and stops; the session stays
  // and reads Disconnected.
  ASSERT_TRUE(testing::post_control(server_, "/rooms/" + room + "/delete"));
  ASSERT_TRUE(wait_until([&] { return alice.saw_event("disconnected"); }));
  EXPECT_EQ(alice.event_kinds().back(), "disconnected");
  EXPECT_TRUE(wait_until([&] { return alice.snapshot()["connectionState"] == "Disconnected"; }));
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(alice.event_kinds().back(), "disconnected");
}

}  // namespace
}  // namespace tessarin
