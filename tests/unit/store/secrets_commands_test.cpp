/*
 * Runs the four session commands against an in-memory credential store and checks both their
 * answers and the entry they leave behind. The fixture sends JSON payloads through the store's
 * command rows, while the tests also read, plant or break the entry directly. That separates what
 * a command reports from what is stored, which matters for unreadable entries and for a credential
 * store that fails.
 */
#include <gtest/gtest.h>

#include "common/json_write.h"
#include "platform/credentials/memory_credential_store.h"
#include "store/command_rows.h"
#include "store/credential_entry.h"
#include "store/requests.h"
#include "store/session_json.h"
#include "support/command_rows_run.h"

namespace tessarin::store {
namespace {

// A payload that does not parse marks the test as failed but still yields an empty value, so the
// command runs on and the test reaches its own checks.
CommandArgs args_of(const std::string& command, const std::string& payload) {
  auto value = json::parse(payload);
  EXPECT_TRUE(value.ok()) << payload;
  return CommandArgs{command, value.ok() ? *value : json::Value{}};
}

// Compact text with the keys in declaration order, exactly as the entry is stored, so it serves
// both as input and as expected output. In the raw literal the backslashes are JSON escapes: the
// text holds no real line break.
const char* kSession =
    R"({"accessToken":"a","refreshToken":"r","expiresAt":-12,"userId":"u","deviceId":"d","sessionId":"s",)"
    R"("username":"n","displayName":"N \"q\"\n","apiBaseUrl":"https://x"})";

// The secrets commands through the store's rows, on a credential store of the test's own.
class SecretsTest : public ::testing::Test {
 protected:
  CommandAnswer run(const std::string& command, const std::string& payload) {
    using Env = tessarin::testing::EngineEnv<StoreState>;
    auto env = tessarin::testing::engine_env(state_, credentials_);
    return tessarin::testing::run_row(command, env, args_of(command, payload), command_rows<Env>());
  }
  // The session is pasted in as raw JSON, so a test can send missing fields or wrong types.
  CommandAnswer store_session(const std::string& session) {
    return run("secrets_store_session", R"({"session":)" + session + "}");
  }
  CommandAnswer load() { return run("secrets_load_session", "{}"); }
  CommandAnswer has() { return run("secrets_has_session", "{}"); }
  CommandAnswer clear() { return run("secrets_clear_session", "{}"); }
  // Reads the entry without going through a command, so a check on storage does not depend on the
  // load command being right.
  std::optional<std::string> entry() const {
    return credentials_.peek(kCredentialService, kSessionEntryName);
  }

  // gtest builds a new fixture for each test, so an entry stored by one test is not there in the
  // next.
  StoreState state_;
  platform::MemoryCredentialStore credentials_;
};

TEST_F(SecretsTest, NoEntryLoadsNullChecksFalseAndClearsWithoutError) {
  auto loaded = load();
  ASSERT_TRUE(loaded.ok());
  EXPECT_TRUE(loaded->is_null());
  auto present = has();
  ASSERT_TRUE(present.ok());
  EXPECT_EQ(*present, false);
  auto cleared = clear();
  ASSERT_TRUE(cleared.ok());
  EXPECT_TRUE(cleared->is_null());
}

TEST_F(SecretsTest, StoredSessionsComeBackInDeclarationOrderWithoutExtraKeys) {
  ASSERT_TRUE(
      store_session(
          R"({"accessToken":"old","refreshToken":"r","expiresAt":1,"userId":"u","deviceId":"d",)"
          R"("sessionId":"s","username":"n","displayName":"N","apiBaseUrl":"https://x"})")
          .ok());
  // Keys in another order, one extra key, and the nine values again.
  auto stored = store_session(
      R"({"apiBaseUrl":"https://x","extra":true,"displayName":"N \"q\"\n","username":"n","sessionId":"s",)"
      R"("deviceId":"d","userId":"u","expiresAt":-12,"refreshToken":"r","accessToken":"a"})");
  ASSERT_TRUE(stored.ok());
  EXPECT_TRUE(stored->is_null());
  // The second store replaced the entry holding the old token, dropped the extra key and put the
  // rest back in declaration order.
  EXPECT_EQ(entry(), kSession);
  auto loaded = load();
  ASSERT_TRUE(loaded.ok());
  EXPECT_EQ(json::dump(*loaded), kSession);
  auto present = has();
  ASSERT_TRUE(present.ok());
  EXPECT_EQ(*present, true);
  ASSERT_TRUE(clear().ok());
  EXPECT_FALSE(entry());
}

TEST_F(SecretsTest, TheSessionTextMatchesTheJsonWriter) {
  auto value = json::parse(kSession);
  ASSERT_TRUE(value.ok());
  StoredSession session;
  ASSERT_TRUE(json::read_value(*value, session).ok());
  EXPECT_EQ(stored_session_text(session).str(), json::dump(json::write_value(session)));
  // The literal spells out 8 bytes, so a length of 9 also takes its closing zero byte. The name
  // thus covers control characters, DEL, a two-byte character, a backslash and NUL.
  session.display_name = std::string("\x01\x1f\x7f \xc3\xa9 \\", 9);
  // The smallest 64-bit value has no positive counterpart in the same type, so a number writer
  // that simply negates would get it wrong.
  session.expires_at = std::numeric_limits<std::int64_t>::min();
  EXPECT_EQ(stored_session_text(session).str(), json::dump(json::write_value(session)));
}

TEST_F(SecretsTest, ArgumentsBreakingTheReadingRulesAreRefusedBeforeTheStore) {
  for (const std::string session :
       {R"({"accessToken":"a"})",
        R"({"accessToken":"a","refreshToken":"r","expiresAt":1.5,"userId":"u",)"
        R"("deviceId":"d","sessionId":"s","username":"n","displayName":"N","apiBaseUrl":"x"})"}) {
    auto stored = store_session(session);
    ASSERT_FALSE(stored.ok());
    EXPECT_EQ(
        stored.error().rfind("invalid args `session` for command `secrets_store_session`: ", 0), 0u)
        << stored.error();
  }
  // No write was attempted: a session with missing fields or a fractional expiresAt is refused
  // before the credential store is touched.
  EXPECT_EQ(credentials_.sets, 0);
}

TEST_F(SecretsTest, AnUnreadableEntryFailsLoadingButCountsAsPresentAndClears) {
  // The texts fail in different ways: no JSON at all, JSON without the required fields, and a
  // complete session followed by a stray character.
  for (const std::string& text : std::vector<std::string>{"not json", R"({"accessToken":"a"})",
                                                          std::string(kSession) + " x"}) {
    credentials_.put(kCredentialService, kSessionEntryName, text);
    auto loaded = load();
    ASSERT_FALSE(loaded.ok()) << text;
    EXPECT_EQ(loaded.error().rfind("serialization error: ", 0), 0u) << loaded.error();
    // A failed load leaves the entry as it was, and the presence check below answers true without
    // needing it to be readable.
    EXPECT_EQ(entry(), text);
    auto present = has();
    ASSERT_TRUE(present.ok());
    EXPECT_EQ(*present, true);
  }
  auto loaded = load();
  EXPECT_NE(loaded.error().find(" at line 1 column "), std::string::npos) << loaded.error();
  ASSERT_TRUE(clear().ok());
  EXPECT_FALSE(entry());
}

TEST_F(SecretsTest, AnUnavailableCredentialStoreFailsEveryCommand) {
  credentials_.get_error = credentials_.set_error = credentials_.remove_error = "no secret service";
  // The presence check has to fail as well: answering false would make an unreachable credential
  // store look like one without a session.
  const std::vector<CommandAnswer> answers = {store_session(kSession), load(), has(), clear()};
  for (const auto& answer : answers) {
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error(), "keyring error: no secret service");
  }
}

}  // namespace
}  // namespace tessarin::store
