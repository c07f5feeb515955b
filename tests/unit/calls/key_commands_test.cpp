/*
 * Drives the call key and media capability commands from JSON text to answer text, so that
 * argument reading, key checks and error wording are tested together. Each test owns a CallState
 * and passes it to the commands it runs; that state carries keys from one command to the next, as
 * run makes a new application handle each time. install and wait wrap two of the commands, while
 * has_key asks the store directly. Most wait tests measure real time, some with a second thread,
 * and one swaps in a store whose clock is moved by hand.
 */
#include <gtest/gtest.h>

#include <thread>

#include "calls/room_key_decoder.h"
#include "command_helpers.h"
#include "support/fake_app.h"

namespace tessarin::calls {
namespace {

using namespace std::chrono_literals;
using Clock = NativeCallKeyStore::Clock;

// A call command through its row, with an application handle of its own.
CommandAnswer run(CallState& state, const CommandArgs& args) {
  tessarin::testing::FakeApp app;
  return run_call_command(state, app, args);
}

// 44 characters with one padding sign hold 44 / 4 * 3 - 1 = 32 bytes, the length the store asks
// for.
constexpr const char* kKey = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=";

// Success reads as "null". The id and key are pasted into the JSON unescaped, so neither may
// contain a quote or a backslash.
std::string install(CallState& state, std::string_view call_id, std::string_view key) {
  return outcome(run(
      state, args_of("call_key_install", R"({"request":{"callId":")" + std::string(call_id) +
                                             R"(","roomKeyB64":")" + std::string(key) + R"("}})")));
}

// request_json becomes the whole value of "request", so a caller can pass timeoutMs as a number or
// as null.
std::string wait(CallState& state, std::string_view request_json) {
  return outcome(run(state, args_of("call_key_wait", std::string(R"({"request":)") +
                                                         std::string(request_json) + "}")));
}

// Takes keys_mutex because commands may be using the store from another thread. An expired key
// counts as absent here.
bool has_key(CallState& state, std::string_view call_id) {
  NamedLock lock(state.keys_mutex);
  return state.keys.get_room_key(call_id).has_value();
}

TEST(CallKeyCommands, GenerateAnswersAnInstalledKeyOf32Bytes) {
  CallState state;
  auto answer = run(state, args_of("call_key_generate", R"({"request":{"callId":"c1"}})"));
  ASSERT_TRUE(answer.ok()) << answer.error();
  std::string text = answer.value()["roomKeyB64"].get<std::string>();
  // 32 bytes make 11 groups of three, the last one padded, and 11 * 4 = 44 characters.
  EXPECT_EQ(text.size(), 44u);
  auto bytes = decode_room_key_b64(text);
  ASSERT_TRUE(bytes.ok());
  EXPECT_EQ(bytes->size(), 32u);
  EXPECT_TRUE(has_key(state, "c1"));
  // The generated text has to pass the checks of an ordinary install, so it can be handed on as it
  // is.
  EXPECT_EQ(install(state, "c1", text), "null");

  // Generating again for an id that already has a key succeeds and gives a different key.
  auto again = run(state, args_of("call_key_generate", R"({"request":{"callId":"c1"}})"));
  EXPECT_NE(again.value()["roomKeyB64"], answer.value()["roomKeyB64"]);
}

TEST(CallKeyCommands, EmptyCallIdsAreRefused) {
  CallState state;
  EXPECT_EQ(outcome(run(state, args_of("call_key_generate", R"({"request":{"callId":""}})"))),
            "error: call key store: empty call_id");
  // The key is valid here, so the empty id alone causes the refusal.
  EXPECT_EQ(install(state, "", kKey), "error: call key store: call_id and room_key_b64 required");
  EXPECT_EQ(state.keys.size(), 0u);
}

TEST(CallKeyCommands, ClearTakesOneIdOrEveryKey) {
  // A null callId and an absent one both mean every key.
  for (const char* request : {R"({"request":{"callId":null}})", R"({"request":{}})"}) {
    CallState state;
    ASSERT_EQ(install(state, "a", kKey), "null");
    ASSERT_EQ(install(state, "b", kKey), "null");
    EXPECT_EQ(outcome(run(state, args_of("call_key_clear", request))), "null");
    EXPECT_EQ(state.keys.size(), 0u) << request;
  }
  CallState state;
  ASSERT_EQ(install(state, "a", kKey), "null");
  // Clearing an unknown id succeeds and must not fall back to clearing everything.
  EXPECT_EQ(outcome(run(state, args_of("call_key_clear", R"({"request":{"callId":"zz"}})"))),
            "null");
  EXPECT_TRUE(has_key(state, "a"));
  EXPECT_EQ(outcome(run(state, args_of("call_key_clear", R"({"request":{"callId":"a"}})"))),
            "null");
  EXPECT_FALSE(has_key(state, "a"));
}

TEST(CallKeyCommands, MalformedRequestsGetTheArgumentError) {
  CallState state;
  EXPECT_EQ(outcome(run(state, args_of("call_key_install", R"({"request":{"callId":"a"}})"))),
            "error: invalid args `request` for command `call_key_install`: "
            "missing field `roomKeyB64`");
}

TEST(CallKeyWait, ZeroTimeoutLooksOnce) {
  CallState state;
  auto started = Clock::now();
  EXPECT_EQ(wait(state, R"({"callId":"c1","timeoutMs":0})"), "error: call key timeout for c1");
  EXPECT_LT(Clock::now() - started, 45ms);  // no 50 ms sleep happened
  ASSERT_EQ(install(state, "c1", kKey), "null");
  EXPECT_EQ(wait(state, R"({"callId":"c1","timeoutMs":0})"), "null");
}

TEST(CallKeyWait, SuccessRestartsTheKeysLife) {
  CallState state;
  auto now = Clock::time_point() + 1000s;
  // The store reads now by reference, so adding to it ages the keys without any sleeping.
  state.keys = NativeCallKeyStore([&now] { return now; });
  ASSERT_EQ(install(state, "c1", kKey), "null");
  now += 100s;
  EXPECT_EQ(wait(state, R"({"callId":"c1","timeoutMs":null})"), "null");
  now += 100s;
  EXPECT_TRUE(has_key(state, "c1"));  // 200 s after the install, 100 s after the wait
  // 100 + 20 = 120 s after the wait, the exact moment a key's life ends. The has_key check in
  // between did not prolong it.
  now += 20s;
  EXPECT_FALSE(has_key(state, "c1"));
  EXPECT_EQ(wait(state, R"({"callId":"c1","timeoutMs":0})"), "error: call key timeout for c1");
}

TEST(CallKeyWait, FindsAKeyInstalledWhileItWaits) {
  CallState state;
  // The installer shares the state with the waiting thread, so it gets in only if the wait
  // releases the lock between looks.
  std::thread installer([&] {
    std::this_thread::sleep_for(120ms);
    EXPECT_EQ(install(state, "c1", kKey), "null");
  });
  auto started = Clock::now();
  EXPECT_EQ(wait(state, R"({"callId":"c1","timeoutMs":5000})"), "null");
  auto waited = Clock::now() - started;
  installer.join();
  EXPECT_GE(waited, 120ms);
  EXPECT_LT(waited, 1s);  // found at one of the next polls, long before the timeout
}

TEST(CallKeyWait, GivesUpAtTheDeadlineAndNeverHoldsTheLock) {
  CallState state;
  std::thread waiter([&] {
    EXPECT_EQ(wait(state, R"({"callId":"c1","timeoutMs":300})"), "error: call key timeout for c1");
  });
  std::this_thread::sleep_for(100ms);
  // The lock is free between polls: an install for another call goes through at once.
  auto started = Clock::now();
  // About 200 ms of the other wait remain at this point. A lock held to its deadline would delay
  // this install by that long, beyond the 150 ms bound.
  EXPECT_EQ(install(state, "c2", kKey), "null");
  EXPECT_LT(Clock::now() - started, 150ms);  // not held until the 300 ms deadline
  waiter.join();
}

TEST(CallKeyWait, AHugeTimeoutDoesNotOverflow) {
  CallState state;
  ASSERT_EQ(install(state, "c1", kKey), "null");
  // 18446744073709551615 is 2^64 - 1, more milliseconds than can be added to a clock reading. With
  // the key already there, the first look ends the wait, so the test stays short.
  EXPECT_EQ(wait(state, R"({"callId":"c1","timeoutMs":18446744073709551615})"), "null");
}

TEST(CallMediaCapability, AnswersTheSameConstantEveryTime) {
  CallState state;
  std::string first = outcome(run(state, args_of("call_media_capability", "{}")));
  EXPECT_EQ(first,
            R"({"nativeLivekit":true,"nativeE2ee":true,"mic":true,"backend":"livekit-ffi"})");
  EXPECT_EQ(outcome(run(state, args_of("call_media_capability", "{}"))), first);
}

}  // namespace
}  // namespace tessarin::calls
