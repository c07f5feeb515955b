// Real calls between two native call sessions in one room of the test room server, with frame
// encryption from the room key: presence, hearing the other side's microphone (the test sound
// server's sine source), mute, leaving, and a room key that does not match.
#include <gtest/gtest.h>
#include <openssl/rand.h>

#include <array>
#include <memory>

#include "common/base64.h"
#include "common/json_value.h"
#include "room_env.h"

namespace tessarin {
namespace {

using namespace std::chrono_literals;
using testing::wait_until;

// The decoded sine tone is far above this; silence and undecryptable frames are far below.
constexpr double kHeardRms = 300;
constexpr double kSilentRms = 30;

std::string new_room_key() {
  std::array<std::uint8_t, 32> bytes{};
  RAND_bytes(bytes.data(), static_cast<int>(bytes.size()));
  return base64_encode(bytes);
}

// One native call session in a call_peer process of its own.
class Peer {
 public:
  explicit Peer(std::string identity) : identity_(std::move(identity)) {}

  const std::string& identity() const { return identity_; }
  testing::PeerProcess& process() { return process_; }

  // Installs the room key and joins with encryption; answers the start's error text.
  std::string join(const testing::RoomServer& server, const std::string& room,
                   const std::string& room_key) {
    std::string reply =
        process_.ask("join " + server.url + " " + testing::mint_token(identity_, room) + " call-" +
                     room + " " + room_key);
    return reply.rfind("ok ", 0) == 0 ? std::string() : reply;
  }

  json::Ordered snapshot() {
    std::string reply = process_.ask("state");
    return json::Ordered::parse(reply, nullptr, false);
  }
  // The snapshot entry of a remote participant, or null.
  json::Ordered remote(const std::string& identity) {
    json::Ordered state = snapshot();
    if (!state.is_object()) return nullptr;
    for (const auto& entry : state["participants"]) {
      if (entry["identity"] == identity && entry["isLocal"] == false) return entry;
    }
    return nullptr;
  }
  // Payloads of the "call://event" events so far, in order.
  json::Ordered events() { return json::Ordered::parse(process_.ask("events"), nullptr, false); }
  std::vector<std::string> event_kinds() {
    std::vector<std::string> kinds;
    for (const auto& event : events()) kinds.push_back(event["kind"].get<std::string>());
    return kinds;
  }
  bool saw_event(const std::string& kind) {
    auto kinds = event_kinds();
    return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
  }

  // RMS of what this side decodes from `identity` over `window`; -1 before a subscription.
  double hears(const std::string& identity, std::chrono::milliseconds window = 1000ms) {
    std::string reply = process_.ask("hears " + identity + " " + std::to_string(window.count()));
    return reply.empty() || reply.rfind("err", 0) == 0 ? -1 : std::stod(reply);
  }
  bool subscribed_to(const std::string& identity) { return hears(identity, 0ms) >= 0; }
  std::string encryption_state_of(const std::string& identity) {
    return process_.ask("encryption " + identity);
  }

  void set_muted(bool muted) { ASSERT_EQ(process_.ask(muted ? "mute 1" : "mute 0"), "ok"); }
  void leave() { ASSERT_EQ(process_.ask("leave"), "ok"); }

 private:
  std::string identity_;
  testing::PeerProcess process_;
};

class RealCall : public ::testing::Test {
 protected:
  void SetUp() override {
    auto found = testing::room_server_from_environment();
    if (!found) GTEST_SKIP() << "needs scripts/netns-run --room-server";
    if (std::getenv("PULSE_SERVER") == nullptr) GTEST_SKIP() << "needs scripts/with-test-env";
    server_ = *found;
  }
  testing::RoomServer server_;
};

TEST_F(RealCall, SameRoomKeyBothHearMuteIsSeenAndLeavingIsReported) {
  const std::string room = "same-key";
  const std::string key = new_room_key();
  Peer alice("alice");
  Peer bob("bob");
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
  // The first decoded frames may still be the jitter buffer's silence.
  EXPECT_TRUE(wait_until([&] { return alice.hears("bob", 500ms) > kHeardRms; }, 10s));
  EXPECT_TRUE(wait_until([&] { return bob.hears("alice", 500ms) > kHeardRms; }, 10s));

  // Bob mutes: Alice's page is told, her snapshot shows it, and she hears silence.
  bob.set_muted(true);
  EXPECT_EQ(bob.snapshot()["muted"], true);
  EXPECT_EQ(bob.snapshot()["participants"][0]["isMuted"], true);
  ASSERT_TRUE(wait_until([&] { return alice.saw_event("track_muted"); }));
  EXPECT_EQ(alice.remote("bob")["isMuted"], true);
  // What the jitter buffer still holds plays out first.
  EXPECT_TRUE(wait_until([&] { return alice.hears("bob", 500ms) < kSilentRms; }, 5s));
  EXPECT_GT(bob.hears("alice"), kHeardRms);
  bob.set_muted(false);
  ASSERT_TRUE(wait_until([&] { return alice.saw_event("track_unmuted"); }));
  EXPECT_EQ(alice.remote("bob")["isMuted"], false);

  // Bob leaves: Alice is told and he is gone from her snapshot; Bob's page gets nothing the
  // close itself caused.
  std::size_t bob_events = bob.event_kinds().size();
  bob.leave();
  ASSERT_TRUE(wait_until([&] { return alice.saw_event("participant_disconnected"); }));
  EXPECT_TRUE(alice.remote("bob").is_null());
  EXPECT_EQ(alice.snapshot()["participants"].size(), 1u);
  EXPECT_EQ(bob.event_kinds().size(), bob_events);
}

TEST_F(RealCall, DifferentRoomKeysDecodeNothingAndTheServersLeaveEndsThePump) {
  const std::string room = "other-keys";
  Peer alice("alice");
  Peer bob("bob");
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
