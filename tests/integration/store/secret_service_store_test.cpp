// The key and the signed-in session in the desktop session's real Secret Service.
#include <gtest/gtest.h>
#include <stdio.h>

#include <cstdlib>
#include <string>

#include "common/base64.h"
#include "platform/credentials/system_credential_store.h"
#include "store/credential_entry.h"
#include "store/data_key.h"
#include "store/store_layout.h"
#include "support/shell_output.h"
#include "unit/store/store_fixture.h"

namespace tessarin::store {
namespace {

using testing::TempDir;

std::string run(const std::string& command) {
  return tessarin::testing::shell_output(command);
}

class SecretServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr)
      GTEST_SKIP() << "no D-Bus session (run under scripts/with-test-env)";
    credentials_ = platform::make_system_credential_store();
    ASSERT_TRUE(credentials_->remove(kCredentialService, kDekEntryName).ok());
    ASSERT_TRUE(credentials_->remove(kCredentialService, kSessionEntryName).ok());
  }
  void TearDown() override {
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
  ASSERT_TRUE(create_store_folders(temp.path()).ok());
  ::testing::internal::CaptureStderr();
  auto key = select_store_key(DekKeyring{*credentials_, record_}, temp.path());
  std::string log = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(key.ok()) << key.error().message();
  EXPECT_EQ(log, "[tessarin] DEK created (empty store)\n");
  EXPECT_EQ(run("secret-tool lookup service app.tessarin.desktop account local_db_dek_v1"),
            base64_encode(crypto::view(*key)));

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
  const std::string session =
      R"({"accessToken":"a","refreshToken":"r","expiresAt":-1,"userId":"u","deviceId":"d","sessionId":"s",)"
      R"("username":"n","displayName":"N","apiBaseUrl":"https://x"})";
  const std::string harness = TESSARIN_INVOKE;
  std::string first =
      run("printf '%s\\n' '{\"cmd\":\"secrets_has_session\"}' "
          "'{\"cmd\":\"secrets_store_session\",\"args\":{\"session\":" +
          session + "}}' | " + harness);
  EXPECT_EQ(first, "{\"ok\":false}\n{\"ok\":null}\n");
  std::string second = run(
      "printf '%s\\n' '{\"cmd\":\"secrets_load_session\"}' '{\"cmd\":\"secrets_clear_session\"}' "
      "'{\"cmd\":\"secrets_load_session\"}' | " +
      harness);
  EXPECT_EQ(second, "{\"ok\":" + session + "}\n{\"ok\":null}\n{\"ok\":null}\n");
}

TEST_F(SecretServiceTest, AnEntryWrittenByAnotherProgramIsPresentButUnreadable) {
  run("printf 'not a session' | secret-tool store --label=other service app.tessarin.desktop "
      "account auth_session_v1");
  std::string out = run(
      "printf '%s\\n' '{\"cmd\":\"secrets_has_session\"}' '{\"cmd\":\"secrets_load_session\"}' | " +
      std::string(TESSARIN_INVOKE));
  EXPECT_EQ(out.rfind("{\"ok\":true}\n{\"err\":\"serialization error: ", 0), 0u) << out;
}

TEST_F(SecretServiceTest, WithoutASecretServiceEveryCommandFailsWithTheKeyringText) {
  std::string out = run(
      "printf '%s\\n' '{\"cmd\":\"secrets_has_session\"}' '{\"cmd\":\"secrets_load_session\"}' "
      "'{\"cmd\":\"secrets_clear_session\"}' | DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent " +
      std::string(TESSARIN_INVOKE));
  std::size_t lines = 0;
  for (std::size_t at = 0; (at = out.find("{\"err\":\"keyring error: ", at)) != std::string::npos;
       ++at)
    ++lines;
  EXPECT_EQ(lines, 3u) << out;
}

}  // namespace
}  // namespace tessarin::store
