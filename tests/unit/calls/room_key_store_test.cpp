/*
 * Checks storing, replacing, expiry and clearing of room keys with a clock the tests move by hand,
 * so a life of 120 s takes no real time. The fixture gives each test a new store that reads the
 * time from now. key_of goes through the store's own read, which also drops expired keys, so a
 * size taken after it no longer counts them.
 */
#include "calls/room_key_store.h"

#include <gtest/gtest.h>

namespace tessarin::calls {
namespace {

using namespace std::chrono_literals;
using Clock = NativeCallKeyStore::Clock;

constexpr const char* kKeyA = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=";
constexpr const char* kKeyB = "ICEiIyQlJicoKSorLC0uLzAxMjM0NTY3ODk6Ozw9Pj8=";

class RoomKeyStoreTest : public ::testing::Test {
 protected:
  // Declared before store so that it is set before the store is built and still exists while the
  // store is destroyed.
  Clock::time_point now = Clock::time_point() + 1000s;
  NativeCallKeyStore store{[this] { return now; }};

  std::string key_of(std::string_view call_id) {
    auto key = store.get_room_key(call_id);
    return key ? key->str() : std::string("<none>");
  }
};

TEST_F(RoomKeyStoreTest, InstallStoresAndReplacesTheText) {
  ASSERT_TRUE(store.install_room_key("call-1", kKeyA).ok());
  EXPECT_EQ(key_of("call-1"), kKeyA);
  ASSERT_TRUE(store.install_room_key("call-1", kKeyB).ok());
  EXPECT_EQ(key_of("call-1"), kKeyB);
  EXPECT_EQ(store.size(), 1u);
  // Call ids compare byte for byte.
  EXPECT_EQ(key_of("CALL-1"), "<none>");
}

TEST_F(RoomKeyStoreTest, RefusedInstallsLeaveTheStoreUnchanged) {
  ASSERT_TRUE(store.install_room_key("call-1", kKeyA).ok());
  struct Case {
    const char* call_id;
    const char* text;
    const char* message;
  };
  // Rows with a bad text aim at call-1, which already holds kKeyA, so an install that wrote before
  // checking would show in the last line of the test. "AAAA" is valid base64 but gives only 3
  // bytes.
  for (const Case& c : {
           Case{"", kKeyB, "call key store: call_id and room_key_b64 required"},
           Case{"call-1", "", "call key store: call_id and room_key_b64 required"},
           Case{"call-1", "AAAA", "invalid room key: expected 32 bytes, got 3"},
           Case{"call-1", "ICEiIyQlJicoKSorLC0uLzAxMjM0NTY3ODk6Ozw9Pj8",
                "invalid room key: b64: Invalid padding"},
           Case{"call-1", "ICEiIyQlJicoKSorLC0uLzAxMjM0NTY3ODk6Ozw9Pj-=",
                "invalid room key: b64: Invalid symbol 45, offset 42."},
       }) {
    auto installed = store.install_room_key(c.call_id, c.text);
    ASSERT_FALSE(installed.ok()) << c.text;
    EXPECT_EQ(command_text(installed.error()), c.message);
  }
  EXPECT_EQ(key_of("call-1"), kKeyA);
}

TEST_F(RoomKeyStoreTest, KeysExpireAfter120Seconds) {
  ASSERT_TRUE(store.install_room_key("old", kKeyA).ok());
  now += 60s;
  ASSERT_TRUE(store.install_room_key("new", kKeyB).ok());
  // The old key is now 60 + 59 = 119 s old and the new one 59 s.
  now += 59s;
  EXPECT_EQ(key_of("old"), kKeyA);  // 119 s: still there; reading does not extend it
  now += 1s;
  EXPECT_EQ(key_of("old"), "<none>");  // exactly 120 s: gone
  EXPECT_EQ(key_of("new"), kKeyB);
  EXPECT_EQ(store.size(), 1u);  // the read purged it
}

TEST_F(RoomKeyStoreTest, RestartedLifeCountsFromThen) {
  ASSERT_TRUE(store.install_room_key("call-1", kKeyA).ok());
  now += 100s;
  EXPECT_TRUE(store.restart_key_life("call-1"));
  // 200 s after the install but 100 s after the restart, so the key is still within its 120 s.
  now += 100s;
  EXPECT_EQ(key_of("call-1"), kKeyA);
  // An unknown id is reported as false.
  EXPECT_FALSE(store.restart_key_life("other"));
}

TEST_F(RoomKeyStoreTest, ClearRemovesOneOrEveryKey) {
  ASSERT_TRUE(store.install_room_key("a", kKeyA).ok());
  ASSERT_TRUE(store.install_room_key("b", kKeyB).ok());
  store.clear_room_keys(std::string_view("unknown"));
  EXPECT_EQ(store.size(), 2u);
  store.clear_room_keys(std::string_view("a"));
  EXPECT_EQ(key_of("a"), "<none>");
  EXPECT_EQ(key_of("b"), kKeyB);
  // No id at all means every key, whereas an unknown id removes nothing.
  store.clear_room_keys(std::nullopt);
  EXPECT_EQ(store.size(), 0u);
}

}  // namespace
}  // namespace tessarin::calls
