// The updater against a local HTTPS feed on 127.0.0.1, trusted through a certificate
// authority made for the test run; keys are made with the minisign tool at test time.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "common/base64.h"
#include "platform/self_replace/self_replace.h"
#include "support/https_test_server.h"
#include "support/minisign_keys.h"
#include "support/temp_dir.h"
#include "updater/update_service.h"

namespace tessarin::updater {
namespace {

namespace fs = std::filesystem;
using tessarin::testing::HttpsTestServer;
using tessarin::testing::read_text_file;

// Runs the update service end to end against a local HTTPS server: a feed names a version, a
// signature and a download, and the tests follow check, download and install through to the bytes
// of the target file. Keys, certificates and signatures are made once for the suite, while each
// test gets its own server, work directory and old program. The usual order is to serve a feed,
// build a service from settings(), check, and hand the offered update to download_and_install. The
// last two tests leave the feed aside and exercise finding and replacing an executable directly.
constexpr const char* kFeedPath = "/updates/latest.json";
constexpr const char* kNewProgram = "#!/bin/sh\necho new version\n";

class FeedUpdate : public ::testing::Test {
 protected:
  // Runs once before the first test of the fixture. The tests only read what it fills in, so their
  // order does not matter.
  static void SetUpTestSuite() {
    dir_ = new tessarin::testing::TempDir();
    pki_ = tessarin::testing::make_test_pki(dir_->path() / "pki");
    keys_ = tessarin::testing::make_minisign_keys(dir_->path() / "keys");
    other_keys_ = tessarin::testing::make_minisign_keys(dir_->path() / "other");
    // The temporary stream closes at the end of this statement, so the whole program is on disk
    // before the next line signs it. The bytes must equal the ones SetUp serves, or no signature
    // here would match the download.
    std::ofstream(dir_->path() / "program") << kNewProgram;
    signature_ = base64_encode(tessarin::testing::minisign_sign(keys_, dir_->path() / "program"));
    legacy_signature_ =
        base64_encode(tessarin::testing::minisign_sign(keys_, dir_->path() / "program", true));
    foreign_signature_ =
        base64_encode(tessarin::testing::minisign_sign(other_keys_, dir_->path() / "program"));
  }
  static void TearDownTestSuite() { delete dir_; }

  void SetUp() override {
    server_ = std::make_unique<HttpsTestServer>(pki_);
    target_ = work_.path() / "tessarin_desktop";
    std::ofstream(target_) << "old program";
    // Mode 750, with execute bits that a file newly created by ofstream does not have, so an
    // install that lost the old mode would show up in the permission check.
    fs::permissions(target_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    server_->answer("/downloads/tessarin_desktop", {200, kNewProgram, ""});
  }

  // Reads the server's address and the target path, so it works only after SetUp. Each call
  // returns a fresh copy, which lets a test spoil one field and keep the rest valid.
  UpdaterSettings settings() const {
    UpdaterSettings s;
    s.endpoint = server_->url(kFeedPath);
    s.pubkey = keys_.pubkey_setting;
    s.current_version = "0.1.0";
    s.install_target = target_;
    s.ca_file = pki_.ca_cert;
    return s;
  }

  // Replaces the feed's current answer. The values are pasted into the JSON unescaped, which holds
  // for plain versions and base64 signatures; a quote or backslash in an argument would break the
  // document.
  void serve_feed(const std::string& version, const std::string& signature,
                  const std::string& download_path = "/downloads/tessarin_desktop") {
    std::string feed = R"({"version":")" + version +
                       R"(","notes":"Faster start","pub_date":"2026-12-01T00:00:00Z",)"
                       R"("platforms":{"linux-x86_64":{"signature":")" +
                       signature + R"(","url":")" + server_->url(download_path) + R"("}}})";
    server_->answer(kFeedPath, {200, feed, "Content-Type: application/json\r\n"});
  }

  // Directory order is unspecified, so the result compares reliably only against a list of at most
  // one name, as the tests do to catch temporary files left beside the target.
  std::vector<std::string> files_in_work() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(work_.path()))
      names.push_back(entry.path().filename());
    return names;
  }

  static inline tessarin::testing::TempDir* dir_ = nullptr;
  static inline tessarin::testing::TestPki pki_;
  static inline tessarin::testing::MinisignKeys keys_, other_keys_;
  static inline std::string signature_, legacy_signature_, foreign_signature_;
  // Separate from dir_, so the keys and the signed program never appear in files_in_work().
  tessarin::testing::TempDir work_;
  std::unique_ptr<HttpsTestServer> server_;
  fs::path target_;
};

TEST_F(FeedUpdate, ChecksDownloadsAndInstallsAVerifiedUpdate) {
  // Both signature forms must install. Reopening the target truncates it but keeps its mode, so
  // the second round starts from the permissions that the first install left behind.
  for (const std::string* signature : {&signature_, &legacy_signature_}) {
    std::ofstream(target_) << "old program";
    serve_feed("0.2.0", *signature);
    auto updater = make_update_service(settings());
    auto update = updater->check();
    ASSERT_TRUE(update.ok()) << update.error();
    ASSERT_TRUE(update->has_value());
    EXPECT_EQ((*update)->version, "0.2.0");
    EXPECT_EQ((*update)->body, "Faster start");

    auto installed = updater->download_and_install(**update);
    ASSERT_TRUE(installed.ok()) << installed.error();
    EXPECT_TRUE(installed->restart_required);
    EXPECT_EQ(installed->installed_to, target_);
    EXPECT_EQ(read_text_file(target_), kNewProgram);
    // The permissions of the replaced program are kept; nothing is left beside it.
    EXPECT_EQ(fs::status(target_).permissions(),
              fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    EXPECT_EQ(files_in_work(), std::vector<std::string>{"tessarin_desktop"});
  }
}

TEST_F(FeedUpdate, NothingNewerMeansNoUpdate) {
  auto updater = make_update_service(settings());
  // Equal, lower, and a pre-release of the running version: by semantic versioning 0.1.0-rc.2
  // sorts before 0.1.0, so a comparison of the numeric parts alone would not cover it.
  for (const char* version : {"0.1.0", "0.0.9", "0.1.0-rc.2"}) {
    serve_feed(version, signature_);
    auto update = updater->check();
    ASSERT_TRUE(update.ok()) << update.error();
    EXPECT_FALSE(update->has_value()) << version;
  }
  // An empty 204 answer also means no update, and must not be reported as a feed that fails to
  // parse.
  server_->answer(kFeedPath, {204, "", ""});
  auto none = updater->check();
  ASSERT_TRUE(none.ok()) << none.error();
  EXPECT_FALSE(none->has_value());
}

TEST_F(FeedUpdate, BadSignaturesReplaceNothing) {
  server_->answer("/downloads/tampered", {200, std::string(kNewProgram) + "rm -rf ~\n", ""});
  struct Case {
    const char* name;
    std::string signature;
    std::string download;
    const char* error;
  };
  // Each case breaks one thing: the bytes served, the key that signed, or the form of the
  // signature. The tampered download is the signed program with one line appended, so its
  // signature is genuine but covers other bytes.
  const Case cases[] = {
      {"tampered download", signature_, "/downloads/tampered",
       "update signature check failed: signature does not match the file"},
      {"signed by another key", foreign_signature_, "/downloads/tessarin_desktop",
       "update signature check failed: signature was made with a different key"},
      {"garbage signature", "bm90IGEgc2lnbmF0dXJl", "/downloads/tessarin_desktop",
       "update signature check failed: signature is not a minisign signature file"},
  };
  for (const auto& c : cases) {
    serve_feed("0.2.0", c.signature, c.download);
    auto updater = make_update_service(settings());
    auto update = updater->check();
    // The check still succeeds, because the signature is judged against the downloaded bytes and
    // not when the feed is read.
    ASSERT_TRUE(update.ok() && update->has_value()) << c.name;
    auto downloaded = updater->download(**update);
    ASSERT_FALSE(downloaded.ok()) << c.name;
    EXPECT_EQ(downloaded.error(), c.error);
    // The combined call must stop with the same error as the separate download, before the target
    // is touched.
    auto installed = updater->download_and_install(**update);
    ASSERT_FALSE(installed.ok()) << c.name;
    EXPECT_EQ(installed.error(), c.error);
    // Installing bytes that did not come through a verified download is refused as well.
    auto forged = updater->install(DownloadedUpdate{**update, {kNewProgram, kNewProgram + 10}});
    ASSERT_FALSE(forged.ok()) << c.name;
    EXPECT_EQ(read_text_file(target_), "old program") << c.name;
    EXPECT_EQ(files_in_work(), std::vector<std::string>{"tessarin_desktop"}) << c.name;
  }
}

TEST_F(FeedUpdate, FeedAndSettingFailures) {
  auto updater = make_update_service(settings());
  // One service serves both answers here, so each check has to fetch the feed again.
  server_->answer(kFeedPath, {404, "missing", ""});
  EXPECT_EQ(updater->check().error(), "update feed answered HTTP 404");
  server_->answer(kFeedPath, {200, "<html>", ""});
  EXPECT_EQ(updater->check().error(), "update feed is not a JSON object");

  // Without the test authority the feed's certificate is not trusted.
  UpdaterSettings untrusted = settings();
  untrusted.ca_file.reset();
  // The feed itself offers a valid newer version, so the missing authority is the only reason left
  // for the refusal.
  serve_feed("0.2.0", signature_);
  auto refused = make_update_service(untrusted)->check();
  ASSERT_FALSE(refused.ok());
  EXPECT_TRUE(refused.error().starts_with("update feed request failed: ")) << refused.error();

  // The first address has the right path but the wrong scheme; the second comes from the HTTPS
  // server but lacks the /updates part of the path.
  const std::pair<std::string, std::string> endpoints[] = {
      {"http://127.0.0.1/updates/latest.json",
       "update endpoint must be an https address ending in /updates/latest.json"},
      {server_->url("/latest.json"),
       "update endpoint must be an https address ending in /updates/latest.json"},
  };
  for (const auto& [endpoint, error] : endpoints) {
    UpdaterSettings bad = settings();
    bad.endpoint = endpoint;
    EXPECT_EQ(make_update_service(bad)->check().error(), error) << endpoint;
  }
  UpdaterSettings no_key = settings();
  no_key.pubkey.clear();
  EXPECT_EQ(make_update_service(no_key)->check().error(), "update public key is not configured");

  // A redirect to plain http is not followed.
  server_->answer("/updates/moved/updates/latest.json",
                  {302, "", "Location: http://127.0.0.1:1/x\r\n"});
  UpdaterSettings moved = settings();
  // The path repeats /updates so that it still ends in /updates/latest.json. It therefore passes
  // the endpoint check, and the failure comes from the redirect.
  moved.endpoint = server_->url("/updates/moved/updates/latest.json");
  auto redirected = make_update_service(moved)->check();
  ASSERT_FALSE(redirected.ok());
  EXPECT_TRUE(redirected.error().starts_with("update feed request failed: ")) << redirected.error();
}

// On Linux /proc/self/exe links to the running binary; canonical resolves it to the real path for
// the comparison.
TEST(OwnExecutable, DefaultTargetIsTheRunningProgram) {
  auto own = platform::own_executable_path();
  ASSERT_TRUE(own.ok()) << own.error();
  EXPECT_EQ(*own, fs::canonical("/proc/self/exe"));
}

TEST(OwnExecutable, ARunningProgramCanBeReplaced) {
  tessarin::testing::TempDir dir;
  fs::path program = dir.path() / "sleeper";
  fs::copy_file("/bin/sleep", program);
  // The child runs the copied program so that its file is in use during the replacement. Linux
  // refuses to open a running executable for writing, so overwriting it in place would fail here.
  // If exec fails, _exit keeps the child from carrying on with the rest of the tests.
  pid_t child = ::fork();
  if (child == 0) {
    ::execl(program.c_str(), "sleeper", "5", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ASSERT_GT(child, 0);
  ::usleep(100 * 1000);
  std::string replacement = "#!/bin/sh\nexit 0\n";
  // The span only views the string's bytes, so replacement must outlive the call.
  auto status = platform::replace_executable(
      program, std::span<const std::uint8_t>(
                   reinterpret_cast<const std::uint8_t*>(replacement.data()), replacement.size()));
  EXPECT_TRUE(status.ok()) << status.error();
  EXPECT_EQ(read_text_file(program), replacement);
  EXPECT_EQ(::kill(child, 0), 0);  // the old image keeps running
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);

  // A target that does not exist is an error and is not created. Only the system's own text is
  // looked for, so the wording around it may change.
  auto missing = platform::replace_executable(dir.path() / "absent", {});
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.error().find("No such file or directory"), std::string::npos)
      << missing.error();
}

}  // namespace
}  // namespace tessarin::updater
