// The key and the signed-in session in the desktop session's real Secret Service.
#include <gtest/gtest.h>
#include <stdio.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "common/base64.h"
#include "platform/credentials/system_credential_store.h"
#include "store/credential_entry.h"
#include "store/data_key.h"
#include "store/store_layout.h"
#include "support/shell_output.h"
#include "support/test_environment.h"
#include "unit/store/store_fixture.h"

namespace tessarin::store {
namespace {

using testing::TempDir;

std::string run(const std::string& command) {
  return tessarin::testing::shell_output(command);
}

// The tests work on the entries the program itself uses, in whichever Secret Service the session
// bus offers. Both entries are removed before and after each test, so two of these tests must not
// run against the same keyring at once.
class SecretServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TESSARIN_REQUIRE_ENVIRONMENT(std::getenv("DBUS_SESSION_BUS_ADDRESS") != nullptr,
                                 "no D-Bus session (run under scripts/with-test-env)");
    credentials_ = platform::make_system_credential_store();
    // On a first run neither entry exists, so removing an absent entry has to count as success.
    ASSERT_TRUE(credentials_->remove(kCredentialService, kDekEntryName).ok());
    ASSERT_TRUE(credentials_->remove(kCredentialService, kSessionEntryName).ok());
  }
  void TearDown() override {
    // Null when SetUp ended before it made the store; gtest calls TearDown even after a fatal
    // failure there.
    if (credentials_) {
      (void)credentials_->remove(kCredentialService, kDekEntryName);
      (void)credentials_->remove(kCredentialService, kSessionEntryName);
    }
  }

  std::unique_ptr<platform::CredentialStore> credentials_;
  DekKeyringRecord record_;
};

TEST_F(SecretServiceTest, AFreshKeyIsFoundBySecretToolAndChosenAgainForItsData) {
  TempDir temp;
  // The folders are made but hold no records, which is the case in which a missing key may simply
  // be created.
  ASSERT_TRUE(create_store_folders(temp.path()).ok());
  ::testing::internal::CaptureStderr();
  auto key = select_store_key(DekKeyring{*credentials_, record_}, temp.path());
  std::string log = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(key.ok()) << key.error().message();
  // The whole captured text is compared, so one more line on standard error fails the test too.
  EXPECT_EQ(log, "[tessarin] DEK created (empty store)\n");
  // secret-tool reads the entry independently of the program's code. This pins the attributes
  // under which the key is found and its form, base64 text without a line break.
  EXPECT_EQ(run("secret-tool lookup service app.tessarin.desktop account local_db_dek_v1"),
            base64_encode(crypto::view(*key)));

  // Gives the store one record sealed under the key. The second selection therefore has something
  // to test the key against, which the log reports as blobs=true.
  testing::write_sealed(temp.path() / "signal" / "identity_v1.blob", *key, "identity");
  ::testing::internal::CaptureStderr();
  auto again = select_store_key(DekKeyring{*credentials_, record_}, temp.path());
  log = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(again.ok());
  EXPECT_TRUE(*again == *key);
  EXPECT_EQ(log, "[tessarin] DEK loaded from keyring (verified against blobs=true)\n");
}

// Two runs of the headless harness: what the first stores, the second loads.
TEST_F(SecretServiceTest, TheSignedInSessionOutlivesTheProcess) {
  // Compared as text further down, so the fields have to stand in the order in which the harness
  // prints them. The text is also put between single quotes in a shell command and so must not
  // contain one. The negative expiresAt has to come back unchanged.
  const std::string session =
      R"({"accessToken":"a","refreshToken":"r","expiresAt":-1,"userId":"u","deviceId":"d","sessionId":"s",)"
      R"("username":"n","displayName":"N","apiBaseUrl":"https://x"})";
  const std::string harness = TESSARIN_INVOKE;
  // printf repeats its format for each argument, so the two quoted requests become two input
  // lines.
  std::string first =
      run("printf '%s\\n' '{\"cmd\":\"secrets_has_session\"}' "
          "'{\"cmd\":\"secrets_store_session\",\"args\":{\"session\":" +
          session + "}}' | " + harness);
  // SetUp removed the entry, so the first answer is false. An answer of true would mean that an
  // older session was found.
  EXPECT_EQ(first, "{\"ok\":false}\n{\"ok\":null}\n");
  std::string second = run(
      "printf '%s\\n' '{\"cmd\":\"secrets_load_session\"}' '{\"cmd\":\"secrets_clear_session\"}' "
      "'{\"cmd\":\"secrets_load_session\"}' | " +
      harness);
  // The last load follows the clear: a missing session is a successful null and not an error.
  EXPECT_EQ(second, "{\"ok\":" + session + "}\n{\"ok\":null}\n{\"ok\":null}\n");
}

// One run of the harness over the lines given; its standard error goes to `log`.
std::vector<nlohmann::json> harness_run(const std::vector<nlohmann::json>& calls,
                                        const std::filesystem::path& log) {
  // The requests reach the harness through a file, so quotes inside the JSON need no escaping for
  // the shell.
  std::string lines;
  for (const auto& call : calls) lines += call.dump() + "\n";
  const std::filesystem::path input = log.parent_path() / "harness-input.txt";
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // the harness reads it.
  std::ofstream(input) << lines;
  std::string out =
      run(std::string(TESSARIN_INVOKE) + " < '" + input.string() + "' 2> '" + log.string() + "'");
  std::vector<nlohmann::json> answers;
  // One answer for each line that ends in a newline: "A\nB\n" gives two, and a cut last line is
  // dropped, which the callers notice by the count. A line that is not JSON becomes a discarded
  // value, without an exception.
  for (std::size_t at = 0, end; (end = out.find('\n', at)) != std::string::npos; at = end + 1)
    answers.push_back(nlohmann::json::parse(out.substr(at, end - at), nullptr, false));
  return answers;
}

// A store that kept only its message records (a new set-up cleared the identity, the sessions,
// the peers and the groups) while the credential entry went missing: its records are either
// opened by a key that is still known, or moved aside, never left unreadable in place.
TEST_F(SecretServiceTest, MessageRecordsAloneDecideTheKey) {
  for (const bool mirror : {true, false}) {
    SCOPED_TRACE(mirror ? "with dek_mirror_v1" : "without a mirror");
    // A new folder for each round, so the second round does not meet the records or the mirror of
    // the first.
    TempDir temp;
    // A store of the app data folder: a key in the mirror of a root in the temporary folder is
    // never stored.
    testing::ScopedEnv app_data("LOCALAPPDATA", temp.path().c_str());
    const std::filesystem::path root = temp.path() / "app.tessarin.desktop" / "store";
    const std::filesystem::path log = temp.path() / "stderr.txt";
    const nlohmann::json init = {{"cmd", "local_store_init"},
                                 {"args", {{"request", {{"rootPath", root.string()}}}}}};
    const nlohmann::json list = {{"cmd", "local_store_list_messages"},
                                 {"args", {{"conversationId", "conv-1"}}}};
    std::vector<nlohmann::json> first = {init, {{"cmd", "crypto_generate_identity"}}};
    for (int i = 0; i < 3; ++i) {
      first.push_back({{"cmd", "local_store_put_message"},
                       {"args",
                        {{"request",
                          {{"id", "m" + std::to_string(i)},
                           {"conversationId", "conv-1"},
                           {"serverTs", i},
                           {"sendState", "received"},
                           {"peerUserId", "bob"},
                           {"payload", "line " + std::to_string(i)}}}}}});
    }
    auto answers = harness_run(first, log);
    ASSERT_EQ(answers.size(), first.size());
    for (const auto& answer : answers) ASSERT_TRUE(answer.contains("ok")) << answer.dump();
    // Read after the first run and not assumed: the second round may start with the key that the
    // first one put back into the keyring.
    const std::string key =
        run("secret-tool lookup service app.tessarin.desktop account local_db_dek_v1");
    // Base64 writes 4 characters for every 3 bytes, the last group padded, so a 32-byte key gives
    // 11 groups or 44 characters. The count also shows that no line break came along, which the
    // comparison and decode_dek below rely on.
    ASSERT_EQ(key.size(), 44u);

    // Everything sealed under the key goes except the messages, so they are the one thing left
    // that can show whether a key fits.
    for (const char* name : {"signal", "sessions", "groups", "opened"})
      std::filesystem::remove_all(root / name);
    for (const char* name : {"peers.enc", "membership.enc"}) std::filesystem::remove(root / name);
    // From here on the key is known to this test, and to the store only if the next line writes
    // the mirror.
    ASSERT_TRUE(credentials_->remove(kCredentialService, kDekEntryName).ok());
    if (mirror) std::ofstream(root / "dek_mirror_v1") << key << "\n";

    // Both requests go to one process, and init comes first because the list is read from the
    // store it opens.
    answers = harness_run({init, list}, log);
    ASSERT_EQ(answers.size(), 2u);
    ASSERT_TRUE(answers[0].contains("ok")) << answers[0].dump();
    ASSERT_TRUE(answers[1].contains("ok")) << answers[1].dump();
    const std::string logged = testing::read_text(log);
    std::vector<std::filesystem::path> quarantines;
    for (const auto& entry : std::filesystem::directory_iterator(root)) {
      if (entry.path().filename().string().starts_with("quarantine_dek_mismatch_"))
        quarantines.push_back(entry.path());
    }
    if (mirror) {
      EXPECT_EQ(answers[1]["ok"].size(), 3u) << answers[1].dump();
      EXPECT_NE(logged.find("DEK loaded from mirror (verified against blobs=true)"),
                std::string::npos)
          << logged;
      // The key from the mirror has also been put back into the keyring, as the same text as
      // before.
      EXPECT_EQ(run("secret-tool lookup service app.tessarin.desktop account local_db_dek_v1"),
                key);
      EXPECT_TRUE(quarantines.empty());
    } else {
      // The list is empty but still an "ok": with the old records out of the way, the store works
      // under its new key.
      EXPECT_EQ(answers[1]["ok"].size(), 0u) << answers[1].dump();
      EXPECT_NE(logged.find("DEK created (after DEK_MISMATCH quarantine)"), std::string::npos)
          << logged;
      // Fatal, because the folder is indexed below. Exactly one is expected, so the records were
      // moved in a single step.
      ASSERT_EQ(quarantines.size(), 1u);
      // The records moved aside still open under the key that sealed them.
      const std::string moved =
          testing::open_text(quarantines[0] / "messages" / "conv-1" / "m2.blob", *decode_dek(key));
      EXPECT_NE(moved.find("\"id\":\"m2\""), std::string::npos) << moved;
      // is_empty throws for a path that does not exist, so this also requires the messages folder
      // to be there again for new records.
      EXPECT_TRUE(std::filesystem::is_empty(root / "messages"));
    }
  }
}

TEST_F(SecretServiceTest, AnEntryWrittenByAnotherProgramIsPresentButUnreadable) {
  // The attributes are those of the program's session entry, so the program finds this one as its
  // own, while the content is not JSON.
  run("printf 'not a session' | secret-tool store --label=other service app.tessarin.desktop "
      "account auth_session_v1");
  std::string out = run(
      "printf '%s\\n' '{\"cmd\":\"secrets_has_session\"}' '{\"cmd\":\"secrets_load_session\"}' | " +
      std::string(TESSARIN_INVOKE));
  // Presence is answered without reading the content, hence true; loading has to parse it and
  // fails. Just the start is compared, since the rest of the text describes the parse error.
  EXPECT_EQ(out.rfind("{\"ok\":true}\n{\"err\":\"serialization error: ", 0), 0u) << out;
}

TEST_F(SecretServiceTest, WithoutASecretServiceEveryCommandFailsWithTheKeyringText) {
  // The assignment stands after the pipe and so applies to the harness alone. Its bus address
  // leads nowhere, while the fixture keeps its working connection.
  std::string out = run(
      "printf '%s\\n' '{\"cmd\":\"secrets_has_session\"}' '{\"cmd\":\"secrets_load_session\"}' "
      "'{\"cmd\":\"secrets_clear_session\"}' | DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent " +
      std::string(TESSARIN_INVOKE));
  std::size_t lines = 0;
  // Counts the matches; moving on by one character keeps find from returning the same match again.
  // Three requests have to give three such answers.
  for (std::size_t at = 0; (at = out.find("{\"err\":\"keyring error: ", at)) != std::string::npos;
       ++at)
    ++lines;
  EXPECT_EQ(lines, 3u) << out;
}

}  // namespace
}  // namespace tessarin::store
