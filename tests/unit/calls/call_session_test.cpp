/*
 * Sends the call session commands as JSON through run_call_command and checks the answer, the fake
 * room and the events sent to the app. All commands share one CallState: start puts a session in
 * it, get_state and set_muted work on that session, and disconnect takes it out. Keys live in the
 * same state under their own mutex and must be installed before a start that uses encryption.
 * Ending a session also removes its call's key, so an encrypted restart needs the key installed
 * again.
 */
#include <gtest/gtest.h>

#include <regex>

#include "calls/call_session_service.h"
#include "command_helpers.h"
#include "support/fake_app.h"
#include "support/fake_media_room.h"

namespace tessarin::calls {
namespace {

using testing::FakeApp;
using testing::FakeMediaRoom;
using testing::FakeMediaRoomClient;
namespace media = platform::media;

// Compared as text further down: the shared key must consist of these very characters.
constexpr const char* kKey = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=";

class CallSessionTest : public ::testing::Test {
 protected:
  // The state and the fixture share one client, so a test can set up failures before a command and
  // inspect the connects and rooms after it.
  CallSessionTest() { state.media = client; }

  std::shared_ptr<FakeMediaRoomClient> client = std::make_shared<FakeMediaRoomClient>();
  FakeApp app;
  CallState state;

  // The ASSERT leaves only this helper, not the calling test, which then goes on without the key.
  void install_key(std::string_view call_id) {
    NamedLock lock(state.keys_mutex);
    ASSERT_TRUE(state.keys.install_room_key(call_id, kKey).ok());
  }
  // Takes the keys mutex itself, so it must not be called while that lock is held.
  bool has_key(std::string_view call_id) {
    NamedLock lock(state.keys_mutex);
    return state.keys.get_room_key(call_id).has_value();
  }
  // The request is pasted together without escaping, so call ids must not contain quotes or
  // backslashes. The two flags are sent separately because either one alone turns encryption on.
  CommandAnswer start(std::string_view call_id, bool use_e2ee, bool e2ee_required) {
    std::string request =
        R"({"request":{"callId":")" + std::string(call_id) +
        R"(","livekitUrl":"ws://127.0.0.1:7880","routingToken":"tok","e2eeRequired":)" +
        (e2ee_required ? "true" : "false") + R"(,"useE2ee":)" + (use_e2ee ? "true" : "false") +
        "}}";
    return run_call_command(state, app, args_of("call_session_start", request));
  }
  CommandAnswer get_state(std::string_view handle) {
    return run_call_command(state, app,
                            args_of("call_session_get_state",
                                    R"({"request":{"handle":")" + std::string(handle) + R"("}})"));
  }
  // Carries no handle: muting acts on whichever session is current.
  CommandAnswer set_muted(bool muted) {
    return run_call_command(
        state, app,
        args_of("call_session_set_muted",
                muted ? R"({"request":{"muted":true}})" : R"({"request":{"muted":false}})"));
  }
  CommandAnswer disconnect() {
    return run_call_command(state, app, args_of("call_session_disconnect", "{}"));
  }
};

TEST_F(CallSessionTest, StartWithoutEncryptionNeedsNoKey) {
  auto answer = start("c1", false, false);
  ASSERT_TRUE(answer.ok()) << answer.error();
  const json::Ordered& snapshot = answer.value();
  EXPECT_EQ(snapshot["e2eeEnabled"], false);
  ASSERT_EQ(client->connects.size(), 1u);
  EXPECT_EQ(client->connects[0].url, "ws://127.0.0.1:7880");
  EXPECT_EQ(client->connects[0].token, "tok");
  // Without encryption the option stays absent altogether; no key was installed, and none is asked
  // for.
  EXPECT_FALSE(client->connects[0].options.encryption.has_value());
  EXPECT_TRUE(client->connects[0].options.auto_subscribe);
  EXPECT_FALSE(client->connects[0].options.adaptive_stream);
}

TEST_F(CallSessionTest, StartPublishesTheMicrophoneAndAnnouncesTheSnapshot) {
  auto answer = start("c1", false, false);
  ASSERT_TRUE(answer.ok()) << answer.error();
  const json::Ordered& snapshot = answer.value();

  std::string handle = snapshot["handle"].get<std::string>();
  // 5 characters of "sess_" plus the 36 of a UUID make 41.
  EXPECT_EQ(handle.size(), 41u);
  // The fixed 4 and the [89ab] are the version and variant digits of a random UUID.
  EXPECT_TRUE(std::regex_match(
      handle,
      std::regex("sess_[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
      << handle;
  // Comparing the dumped text pins the order of the fields as well as their values.
  EXPECT_EQ(
      json::dump(snapshot),
      R"({"handle":")" + handle +
          R"(","callId":"c1","muted":false,"e2eeEnabled":false,"connectionState":"Connected",)"
          R"("participants":[{"identity":"me","name":"Me","isLocal":true,"isSpeaking":false,"isMuted":false}]})");

  // at() throws when no room was joined, where plain indexing would be undefined.
  FakeMediaRoom& room = *client->rooms.at(0);
  ASSERT_EQ(room.published.size(), 1u);
  EXPECT_EQ(room.published_track_names[0], "mic");
  const media::PublishOptions& options = room.published[0];
  EXPECT_EQ(options.source, media::TrackSource::kMicrophone);
  EXPECT_TRUE(options.dtx && options.red && options.simulcast);
  EXPECT_FALSE(options.audio_max_bitrate.has_value());
  EXPECT_EQ(options.stream, "");

  auto events = app.events();
  // The state event comes first and carries the same snapshot as the answer; the second repeats
  // only its participants.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].name, "call://state");
  EXPECT_EQ(events[0].payload, snapshot);
  EXPECT_EQ(events[1].name, "call://participants");
  EXPECT_EQ(events[1].payload, snapshot["participants"]);
}

TEST_F(CallSessionTest, EncryptionNeedsTheCallsKey) {
  // The three combinations in which at least one flag is set; no key is installed, so all must
  // fail.
  for (auto [use_e2ee, required] :
       {std::pair{true, false}, std::pair{false, true}, std::pair{true, true}}) {
    EXPECT_EQ(outcome(start("c1", use_e2ee, required)), "error: call key missing for c1");
  }
  // The key is looked up before connecting, so a missing key never leads to a joined room.
  EXPECT_TRUE(client->connects.empty());
  EXPECT_FALSE(state.session.has_value());
}

TEST_F(CallSessionTest, EncryptionUsesTheKeyTextAsTheSharedKey) {
  install_key("c1");
  // useE2ee is false here: the requirement alone is enough to switch encryption on.
  auto answer = start("c1", false, true);
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(answer.value()["e2eeEnabled"], true);
  ASSERT_EQ(client->connects.size(), 1u);
  const auto& encryption = client->connects[0].options.encryption;
  ASSERT_TRUE(encryption.has_value());
  EXPECT_EQ(encryption->type, media::EncryptionType::kGcm);
  const media::KeyProviderOptions& options = encryption->key_provider.options();
  EXPECT_EQ(std::string(options.ratchet_salt.begin(), options.ratchet_salt.end()),
            "LKFrameEncryptionKey");
  EXPECT_EQ(options.ratchet_window_size, 16);
  EXPECT_EQ(options.failure_tolerance, -1);
  EXPECT_EQ(options.key_ring_size, 16);
  EXPECT_EQ(options.key_derivation, media::KeyDerivation::kPbkdf2);
  const auto& keys = encryption->key_provider.shared_keys();
  // One key, stored at index 0, and no others.
  ASSERT_EQ(keys.size(), 1u);
  ASSERT_EQ(keys.count(0), 1u);
  EXPECT_EQ(std::string(keys.at(0).begin(), keys.at(0).end()), kKey);  // the 44 ASCII bytes
}

// A step that fails after the connect leaves the joined room again, so no participant without
// a microphone stays behind in it.
TEST_F(CallSessionTest, FailedStepsLeaveNoSessionAndNoJoinedRoom) {
  struct Case {
    const char* name;
    std::function<void(FakeMediaRoomClient&)> break_it;
    const char* error;
    // How often the joined room must have been closed: 0 if the connect itself failed, as there is
    // no room then, otherwise 1.
    int closes;
  };
  for (const Case& c : {
           Case{"connect",
                [](FakeMediaRoomClient& fake) { fake.connect_error = "engine: signal failure"; },
                "error: native livekit: engine: signal failure", 0},
           Case{"audio",
                [](FakeMediaRoomClient& fake) {
                  fake.audio_error = "Failed to initialize platform audio";
                },
                "error: native livekit: platform audio: Failed to initialize platform audio", 1},
           Case{"track", [](FakeMediaRoomClient& fake) { fake.audio->track_error = "no source"; },
                "error: native livekit: publish mic: no source", 1},
           Case{"publish",
                [](FakeMediaRoomClient& fake) { fake.next_room->publish_error = "timeout"; },
                "error: native livekit: publish mic: timeout", 1},
       }) {
    // Both pointers must be replaced. With only the fixture's changed, commands would go on using
    // the old fake and miss the failure set below.
    client = std::make_shared<FakeMediaRoomClient>();
    state.media = client;
    c.break_it(*client);
    EXPECT_EQ(outcome(start("c1", false, false)), c.error) << c.name;
    EXPECT_FALSE(state.session.has_value()) << c.name;
    // The connect row expects no rooms, so the loop after this check has nothing to visit; the
    // other rows expect exactly one.
    ASSERT_EQ(client->rooms.size(), c.closes == 0 ? 0u : 1u) << c.name;
    for (const auto& room : client->rooms) EXPECT_EQ(room->closes(), c.closes) << c.name;
    // The app is shared by all rows, so an event sent by an earlier row would show up here too.
    EXPECT_TRUE(app.events().empty()) << c.name;
  }
}

TEST_F(CallSessionTest, AFailedStartHasAlreadyEndedTheEarlierSession) {
  install_key("c1");
  ASSERT_TRUE(start("c1", true, false).ok());
  // Set after the first start, so it hits just the second one.
  client->connect_error = "refused";
  EXPECT_EQ(outcome(start("c2", false, false)), "error: native livekit: refused");
  // Index 0 is the room of c1. It was closed, and its key removed, although the start that
  // replaced it failed.
  EXPECT_EQ(client->rooms.at(0)->closes(), 1);
  EXPECT_FALSE(has_key("c1"));
  EXPECT_FALSE(state.session.has_value());
}

TEST_F(CallSessionTest, StartingTheSameCallAgainEndsTheOldSessionAndItsKey) {
  install_key("c1");
  auto first = start("c1", true, false);
  ASSERT_TRUE(first.ok());
  // The start first ends the running session, which removes the key of c1, and then looks for that
  // same key in vain.
  EXPECT_EQ(outcome(start("c1", true, false)), "error: call key missing for c1");
  EXPECT_EQ(client->rooms.at(0)->closes(), 1);
  EXPECT_FALSE(state.session.has_value());

  // Installed again between the end and the lookup, the key lets the new start through.
  install_key("c1");
  auto second = start("c1", true, false);
  ASSERT_TRUE(second.ok());
  // Needs no key because both flags are off, so it succeeds even though ending the second session
  // removed the key again.
  auto third = start("c1", false, false);
  ASSERT_TRUE(third.ok());
  // Index 1 is the second session's room: the refused start in between never connected and added
  // none.
  EXPECT_EQ(client->rooms.at(1)->closes(), 1);
  EXPECT_NE(third.value()["handle"], second.value()["handle"]);
}

TEST_F(CallSessionTest, MuteReachesTheMicrophonePublicationsAndTheSnapshot) {
  // A muted microphone must not touch other tracks, so a camera publication is added before the
  // start, while next_room has yet to be joined.
  client->next_room->local.publications.push_back(
      {"TR_cam", "camera", media::TrackKind::kVideo, media::TrackSource::kCamera, false});
  auto started = start("c1", false, false);
  ASSERT_TRUE(started.ok());
  std::string handle = started.value()["handle"].get<std::string>();
  // Drops the two events of the start, so the check at the end sees only what muting sends.
  app.clear_events();

  EXPECT_EQ(outcome(set_muted(true)), "null");
  FakeMediaRoom& room = *client->rooms.at(0);
  // One call for two publications: the camera track was passed over.
  ASSERT_EQ(room.mute_calls.size(), 1u);
  EXPECT_EQ(room.mute_calls[0], (std::pair<std::string, bool>{"TR_mic", true}));
  auto snapshot = get_state(handle);
  ASSERT_TRUE(snapshot.ok());
  EXPECT_EQ(snapshot.value()["muted"], true);
  // The new state shows both at the top of the snapshot and on the local participant, which is
  // entry 0.
  EXPECT_EQ(snapshot.value()["participants"][0]["isMuted"], true);

  EXPECT_EQ(outcome(set_muted(false)), "null");
  EXPECT_EQ(room.mute_calls.back(), (std::pair<std::string, bool>{"TR_mic", false}));
  EXPECT_EQ(get_state(handle).value()["muted"], false);
  EXPECT_TRUE(app.events().empty());  // muting sends no event
}

TEST_F(CallSessionTest, CommandsWithoutASessionOrWithAnotherHandle) {
  // Asked before any start, so there is no session to mute or to compare a handle with.
  EXPECT_EQ(outcome(set_muted(true)), "error: internal: no active session");
  EXPECT_EQ(outcome(get_state("sess_x")), "error: internal: no active session");
  auto first = start("c1", false, false);
  std::string old_handle = first.value()["handle"].get<std::string>();
  ASSERT_TRUE(start("c2", false, false).ok());
  // The handle belonged to c1, which the start of c2 ended. While c2 runs this is a mismatch;
  // after the disconnect the same handle yields "no active session", so the presence of a session
  // is checked first.
  EXPECT_EQ(outcome(get_state(old_handle)), "error: internal: session handle mismatch");
  EXPECT_EQ(outcome(disconnect()), "null");
  EXPECT_EQ(outcome(get_state(old_handle)), "error: internal: no active session");
}

// The rows read their request before any work; a disconnect reads no argument at all.
TEST_F(CallSessionTest, ArgumentErrorsComeBeforeAnyWork) {
  struct Case {
    const char* command;
    const char* args;
    const char* outcome;
  };
  // The rows separate a missing request, a missing field and a value of the wrong type, each with
  // its own wording. The disconnect row passes a value that would not parse as a request and still
  // succeeds.
  for (const Case& c : {
           Case{"call_session_start", "{}",
                "error: invalid args `request` for command `call_session_start`: command "
                "call_session_start missing required key request"},
           Case{"call_session_start", R"({"request":{"callId":"c1"}})",
                "error: invalid args `request` for command `call_session_start`: missing field "
                "`livekitUrl`"},
           Case{"call_session_set_muted", R"({"request":{}})",
                "error: invalid args `request` for command `call_session_set_muted`: missing "
                "field `muted`"},
           Case{"call_session_get_state", R"({"request":{"handle":1}})",
                "error: invalid args `request` for command `call_session_get_state`: invalid type: "
                "integer `1`, expected a string"},
           Case{"call_session_disconnect", R"({"request":1})", "null"},
       }) {
    EXPECT_EQ(outcome(run_call_command(state, app, args_of(c.command, c.args))), c.outcome)
        << c.command << " " << c.args;
  }
  // Even an argument marked as raw bytes is accepted, since disconnect does not look at it.
  CommandArgs bytes = args_of("call_session_disconnect", "null");
  bytes.raw_bytes = true;
  EXPECT_EQ(outcome(run_call_command(state, app, bytes)), "null");
  // The client is the same for all rows, so this covers every rejected start above.
  EXPECT_TRUE(client->connects.empty());
  EXPECT_TRUE(app.events().empty());
}

TEST_F(CallSessionTest, DisconnectEndsTheSessionOnceAndClearsItsKey) {
  install_key("c1");
  // A second key shows that only the ended call's key is removed.
  install_key("other");
  ASSERT_TRUE(start("c1", true, false).ok());
  app.clear_events();
  EXPECT_EQ(outcome(disconnect()), "null");
  // With no session left, a disconnect still answers null instead of an error, and the room is not
  // closed a second time.
  EXPECT_EQ(outcome(disconnect()), "null");
  EXPECT_EQ(client->rooms.at(0)->closes(), 1);
  EXPECT_FALSE(has_key("c1"));
  EXPECT_TRUE(has_key("other"));
  EXPECT_TRUE(app.events().empty());
}

TEST_F(CallSessionTest, SnapshotReadsTheLiveRoom) {
  // Has to be filled before the start, because the answer already lists the remote participants.
  auto& next = *client->next_room;
  // The rows cover the mute rule: no microphone counts as not muted, one muted microphone among
  // two is enough to count as muted, and a muted camera does not count.
  next.remotes = {
      {"no-mic", "", false, {}},
      {"unmuted",
       "Una",
       true,
       {{"TR_1", "mic", media::TrackKind::kAudio, media::TrackSource::kMicrophone, false}}},
      {"muted",
       "Mu",
       false,
       {{"TR_2", "mic", media::TrackKind::kAudio, media::TrackSource::kMicrophone, false},
        {"TR_3", "mic2", media::TrackKind::kAudio, media::TrackSource::kMicrophone, true}}},
      {"camera-muted",
       "Cam",
       false,
       {{"TR_4", "cam", media::TrackKind::kVideo, media::TrackSource::kCamera, true}}},
  };
  auto started = start("c1", false, false);
  ASSERT_TRUE(started.ok());
  const json::Ordered& participants = started.value()["participants"];
  // The local participant plus the four remotes; the loop below relies on this size and on the
  // local one coming first.
  ASSERT_EQ(participants.size(), 5u);
  struct Expected {
    const char* identity;
    bool speaking;
    bool muted;
  };
  const Expected expected[] = {{"me", false, false},
                               {"no-mic", false, false},
                               {"unmuted", true, false},
                               {"muted", false, true},
                               {"camera-muted", false, false}};
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(participants[i]["identity"], expected[i].identity);
    EXPECT_EQ(participants[i]["isLocal"], i == 0);
    EXPECT_EQ(participants[i]["isSpeaking"], expected[i].speaking) << expected[i].identity;
    EXPECT_EQ(participants[i]["isMuted"], expected[i].muted) << expected[i].identity;
  }

  FakeMediaRoom& room = *client->rooms.at(0);
  {
    // The fake's fields are changed under its mutex, and the block releases it before the next
    // command reads the room.
    std::lock_guard<std::mutex> lock(room.mutex);
    room.state = media::ConnectionState::kReconnecting;
    // Removes "camera-muted", the last entry, leaving three remotes and the local participant, 4
    // in all.
    room.remotes.pop_back();
  }
  auto later = get_state(started.value()["handle"].get<std::string>());
  // The snapshot is taken from the room at the time of the call, not kept from the start.
  EXPECT_EQ(later.value()["connectionState"], "Reconnecting");
  EXPECT_EQ(later.value()["participants"].size(), 4u);
}

TEST_F(CallSessionTest, DroppingTheStateReleasesTheSessionWithoutClosing) {
  // Held outside the block, so the room can still be examined once the CallState is gone.
  auto own_client = std::make_shared<FakeMediaRoomClient>();
  {
    CallState dropped;
    dropped.media = own_client;
    {
      // The inner block gives the keys mutex back before the start, which has to look the key up.
      NamedLock lock(dropped.keys_mutex);
      ASSERT_TRUE(dropped.keys.install_room_key("c1", kKey).ok());
    }
    // Calls the service directly with one of the two flags set, so the session is encrypted and
    // needs the key installed above.
    ASSERT_TRUE(CallSessionService(dropped, app)
                    .start(CallSessionStartRequest{"c1", "ws://x", "t", false, true})
                    .ok());
  }
  // Destroying the state is not a disconnect: the session lets go of its room without calling
  // close.
  EXPECT_EQ(own_client->rooms.at(0)->closes(), 0);
  EXPECT_EQ(own_client->rooms.at(0).use_count(), 1);  // only the fake client still holds it
}

}  // namespace
}  // namespace tessarin::calls
