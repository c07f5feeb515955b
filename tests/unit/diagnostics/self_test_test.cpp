/*
 * Runs the self-test commands through their command rows and compares the JSON they answer. Each
 * call gets an empty credential store, and the two round-trip wrappers also get a new engine
 * state, so they depend on nothing but their arguments. The ping test passes its own states
 * instead, since it checks the counts read from them. The offline demo works with folders on disk,
 * so its test redirects the temporary folder first and counts the demo folders before and after.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "diagnostics/command_rows.h"
#include "platform/credentials/memory_credential_store.h"
#include "support/command_rows_run.h"
#include "support/crypto_commands.h"
#include "unit/pairwise/pairwise_test_support.h"

namespace tessarin::diagnostics {
namespace {

namespace fs = std::filesystem;
using crypto::CryptoState;

// Points the temporary folder at a fresh one of this test's own for its lifetime: other tests
// running at the same time make and remove their own demo folders in the shared one.
class PrivateTempFolder {
 public:
  // The old TMPDIR is saved before it is replaced. If mkdtemp fails, folder_ stays empty and the
  // variable is left unchanged.
  PrivateTempFolder() {
    const char* old = std::getenv("TMPDIR");
    if (old != nullptr) previous_ = old;
    std::string pattern = (fs::temp_directory_path() / "tessarin-self-test-XXXXXX").string();
    // mkdtemp writes the chosen name over the X characters, so pattern holds the real path
    // afterwards.
    if (::mkdtemp(pattern.data()) != nullptr) folder_ = pattern;
    if (!folder_.empty()) ::setenv("TMPDIR", folder_.c_str(), 1);
  }
  ~PrivateTempFolder() {
    if (previous_) {
      ::setenv("TMPDIR", previous_->c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    if (!folder_.empty()) fs::remove_all(folder_, ec);
  }
  // A copy would restore the variable and remove the folder a second time.
  PrivateTempFolder(const PrivateTempFolder&) = delete;
  PrivateTempFolder& operator=(const PrivateTempFolder&) = delete;

 private:
  fs::path folder_;
  // Empty when TMPDIR was not set, which the destructor restores by unsetting it.
  std::optional<std::string> previous_;
};

// A diagnostics command through its row, on `state`.
CommandAnswer run_diagnostics(std::string_view name, CryptoState& state, const CommandArgs& args) {
  platform::MemoryCredentialStore credentials;
  auto env = tessarin::testing::engine_env(state, credentials);
  return tessarin::testing::run_row(name, env, args, command_rows<decltype(env)>());
}

CommandAnswer crypto_spike_roundtrip(const CommandArgs& args) {
  CryptoState unused;
  return run_diagnostics("crypto_spike_roundtrip", unused, args);
}

CommandAnswer crypto_offline_roundtrip_demo(const CommandArgs& args) {
  CryptoState unused;
  return run_diagnostics("crypto_offline_roundtrip_demo", unused, args);
}

// Looks up the temporary folder at each call, so it follows the current TMPDIR. The rfind from
// position 0 matches only names that start with the prefix.
int demo_folders() {
  int count = 0;
  for (const auto& entry : fs::directory_iterator(fs::temp_directory_path())) {
    if (entry.path().filename().string().rfind("tessarin-offline-demo-", 0) == 0) ++count;
  }
  return count;
}

TEST(SelfTests, PingCountsWithoutChangingAnything) {
  // A state with no store opened answers zero counts and localStoreReady false instead of an
  // error.
  CryptoState closed;
  std::string ping =
      testing::run([&](const CommandArgs& a) { return run_diagnostics("crypto_ping", closed, a); },
                   R"({"request":{"nonce":"n-1"}})");
  EXPECT_EQ(
      ping,
      R"({"ok":true,"nonce":"n-1","identityCount":0,"sessionCount":0,"localStoreReady":false,"engine":"tessarin-spike-x3dh-aesgcm-v1"})");
  testing::OpenEngine engine;
  ASSERT_TRUE(tessarin::testing::run_pairwise_command("crypto_generate_identity", engine.state,
                                                      testing::args_of("t", "{}"))
                  .ok());
  json::Ordered open = testing::run_ok(
      [&](const CommandArgs& a) { return run_diagnostics("crypto_ping", engine.state, a); },
      R"({"request":{"nonce":""}})");
  EXPECT_EQ(open["identityCount"], 1);
  EXPECT_EQ(open["localStoreReady"], true);
}

TEST(SelfTests, RoundTripsAnswerTheInput) {
  // Covers the empty string, plain ASCII and a four-byte UTF-8 character.
  for (const std::string text : {"", "hello", "\xF0\x9F\x94\x90 unicode"}) {
    json::Ordered spike =
        testing::run_ok(crypto_spike_roundtrip, json::dump(json::Ordered{{"plaintext", text}}));
    EXPECT_EQ(spike["ok"], true);
    EXPECT_EQ(spike["plaintextOut"], text);
    EXPECT_NE(spike["note"].get<std::string>().find("tessarin-spike-x3dh-aesgcm-v1"),
              std::string::npos);
  }
}

TEST(SelfTests, OfflineDemoRunsInAPrivateFolderAndRemovesIt) {
  // Declared first so that it is destroyed last, after the engine below has gone.
  PrivateTempFolder temp;
  const int before = demo_folders();
  testing::OpenEngine app;  // the application's own state stays as it was
  // The second run shows that the first left nothing behind that changes the answer: localMessages
  // is 1 both times.
  for (int run = 0; run < 2; ++run) {
    std::string demo =
        testing::run(crypto_offline_roundtrip_demo, R"({"plaintext":"offline text"})");
    EXPECT_EQ(demo,
              R"({"plaintextOut":"offline text","identityChangeBlocks":true,"localMessages":1})");
  }
  EXPECT_EQ(demo_folders(), before);
  EXPECT_TRUE(app.state.store->identities.empty());
  EXPECT_TRUE(fs::is_empty(app.root() / "sessions"));
}

}  // namespace
}  // namespace tessarin::diagnostics
