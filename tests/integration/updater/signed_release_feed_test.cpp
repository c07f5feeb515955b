// Releases signed with the minisign tool, offered by a local HTTPS feed: the release that a
// signature's trusted comment names (minisign's own comment names the signed file) must be the
// one the feed offers, since the feed's version is not signed.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "common/base64.h"
#include "support/https_test_server.h"
#include "support/minisign_keys.h"
#include "support/temp_dir.h"
#include "updater/update_service.h"

namespace tessarin::updater {
namespace {

namespace fs = std::filesystem;
using tessarin::testing::read_text_file;

constexpr const char* kProgram = "#!/bin/sh\necho a signed release\n";

class SignedReleaseFeed : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new tessarin::testing::TempDir();
    pki_ = tessarin::testing::make_test_pki(dir_->path() / "pki");
    keys_ = tessarin::testing::make_minisign_keys(dir_->path() / "keys");
  }
  static void TearDownTestSuite() { delete dir_; }

  // The base64 signature of kProgram saved as `file_name`, with minisign's own trusted comment
  // or `comment`.
  static std::string sign(const std::string& file_name,
                          const std::optional<std::string>& comment = std::nullopt) {
    const fs::path file = dir_->path() / file_name;
    std::ofstream(file) << kProgram;
    const fs::path signature = file.string() + ".minisig";
    std::string command = "minisign -S -s " + keys_.secret_key.string() + " -m " + file.string() +
                          " -x " + signature.string();
    if (comment) command += " -t '" + *comment + "'";
    EXPECT_EQ(std::system((command + " >/dev/null 2>&1").c_str()), 0) << command;
    return base64_encode(read_text_file(signature));
  }

  void SetUp() override {
    server_ = std::make_unique<tessarin::testing::HttpsTestServer>(pki_);
    target_ = work_.path() / "tessarin_desktop";
    server_->answer("/downloads/tessarin_desktop", {200, kProgram, ""});
  }

  // Offers the signed program as `version` to a program running 0.1.0, downloads and installs
  // it; the error text, or empty when it was installed.
  std::string offer(const std::string& version, const std::string& signature) {
    std::ofstream(target_) << "old program";
    const std::string feed =
        R"({"version":")" + version + R"(","platforms":{"linux-x86_64":{"signature":")" +
        signature + R"(","url":")" + server_->url("/downloads/tessarin_desktop") + R"("}}})";
    server_->answer("/updates/latest.json", {200, feed, "Content-Type: application/json\r\n"});
    UpdaterSettings settings;
    settings.endpoint = server_->url("/updates/latest.json");
    settings.pubkey = keys_.pubkey_setting;
    settings.current_version = "0.1.0";
    settings.install_target = target_;
    settings.ca_file = pki_.ca_cert;
    auto updater = make_update_service(settings);
    auto update = updater->check();
    if (!update.ok()) return "check: " + update.error();
    if (!update->has_value()) return "check: no update";
    auto installed = updater->download_and_install(**update);
    if (!installed.ok()) {
      EXPECT_EQ(read_text_file(target_), "old program");
      return installed.error();
    }
    EXPECT_EQ(read_text_file(target_), kProgram);
    return "";
  }

  static inline tessarin::testing::TempDir* dir_ = nullptr;
  static inline tessarin::testing::TestPki pki_;
  static inline tessarin::testing::MinisignKeys keys_;
  tessarin::testing::TempDir work_;
  std::unique_ptr<tessarin::testing::HttpsTestServer> server_;
  fs::path target_;
};

TEST_F(SignedReleaseFeed, AnOlderSignedFileUnderANewerVersionIsRefused) {
  EXPECT_EQ(offer("0.2.0", sign("tessarin_desktop-0.1.5-linux-x86_64")),
            "update refused: its signature names version 0.1.5, but the feed offers 0.2.0");
  EXPECT_EQ(offer("99.0.0", sign("tessarin_desktop", "version:0.1.5")),
            "update refused: its signature names version 0.1.5, but the feed offers 99.0.0");
}

TEST_F(SignedReleaseFeed, TheReleaseTheFeedOffersIsInstalled) {
  EXPECT_EQ(offer("0.2.0", sign("tessarin_desktop-0.2.0-linux-x86_64")), "");
  EXPECT_EQ(offer("0.2.0", sign("tessarin_desktop", "version:0.2.0")), "");
}

TEST_F(SignedReleaseFeed, ASignatureNamingNoReleaseCannotBeJudged) {
  EXPECT_EQ(offer("0.2.0", sign("tessarin_desktop", "a release of tessarin_desktop")), "");
  EXPECT_EQ(offer("0.2.0", sign("tessarin_desktop")), "");
}

}  // namespace
}  // namespace tessarin::updater
