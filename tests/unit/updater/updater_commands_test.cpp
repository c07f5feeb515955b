/*
 * Drives UpdaterCommands through its text interface with a scripted update service behind it. A
 * check registers an offered update under a number, the rid, and the later commands refer to the
 * update by that number until it is installed. The tests compare the answers as JSON text and read
 * the fake's records to see what was really installed.
 */
#include "updater/updater_commands.h"

#include <gtest/gtest.h>

#include <future>

#include "support/fake_app.h"

namespace tessarin::updater {
namespace {

// Stands in for the real service: the two flags choose what happens, and the counter and list
// record which steps were reached.
class FakeUpdates final : public UpdateService {
 public:
  Result<std::optional<UpdateInfo>> check() override {
    // No offer is a success holding no value, which the command answers with null, and not an
    // error.
    if (!offer) return std::optional<UpdateInfo>{};
    UpdateInfo info;
    info.current_version = "0.1.0";
    info.version = "0.2.0";
    info.body = "notes";
    info.raw_json = {{"version", "0.2.0"}};
    return std::optional<UpdateInfo>(info);
  }
  Result<DownloadedUpdate> download(const UpdateInfo& update) override {
    ++downloads;
    if (bad_signature)
      return fail("update signature check failed: signature does not match the file");
    return DownloadedUpdate{update, {1, 2, 3}};
  }
  Result<InstallOutcome> install(const DownloadedUpdate& update) override {
    installed.push_back(update.info.version);
    return InstallOutcome{"/x", true};
  }
  Result<InstallOutcome> download_and_install(const UpdateInfo& update) override {
    // Returns the error at once when the download fails, so a bad signature never reaches install.
    TESSARIN_TRY_ASSIGN(auto downloaded, download(update));
    return install(downloaded);
  }
  bool offer = true;
  bool bad_signature = false;
  int downloads = 0;
  std::vector<std::string> installed;
};

class UpdaterCommandsTest : public ::testing::Test {
 protected:
  // Turns the callback into a plain return value. The promise is captured by reference, which
  // holds because get() does not return before the answer has been set. An error is marked with a
  // leading exclamation mark, so it cannot be mistaken for a JSON answer.
  std::string run(const char* command, const std::string& args) {
    std::promise<std::string> done;
    commands_.invoke(command, {std::string("plugin:updater|") + command, *json::parse(args)},
                     [&done](CommandAnswer answer) {
                       done.set_value(answer.ok() ? json::dump(*answer) : "!" + answer.error());
                     });
    return done.get_future().get();
  }

  tessarin::testing::FakeApp app_;
  // commands_ takes ownership of this object, and the plain pointer stays behind for the tests to
  // set flags and read records. It has to be declared before commands_, which is initialised from
  // it.
  FakeUpdates* updates_ = new FakeUpdates();
  UpdaterCommands commands_{std::unique_ptr<UpdateService>(updates_), app_};
};

TEST_F(UpdaterCommandsTest, CheckThenDownloadThenInstall) {
  std::string offered = run("check", "{}");
  EXPECT_EQ(
      offered,
      R"({"rid":1,"currentVersion":"0.1.0","version":"0.2.0","date":null,"body":"notes","rawJson":{"version":"0.2.0"}})");
  // Installing before downloading is refused, but the update stays registered, so the download
  // that follows still finds it.
  EXPECT_EQ(run("install", R"({"rid":1})"), "!update 1 is not downloaded");
  EXPECT_EQ(run("download", R"({"rid":1})"), "null");
  EXPECT_EQ(run("install", R"({"rid":1})"), R"({"restartRequired":true})");
  EXPECT_EQ(updates_->installed, std::vector<std::string>{"0.2.0"});
  EXPECT_EQ(run("install", R"({"rid":1})"), "!unknown update: 1");  // installed and released

  // The number 1 is not used again after its update was released; the next offer gets 2.
  EXPECT_EQ(run("check", "{}").substr(0, 8), R"({"rid":2)");
  EXPECT_EQ(run("download_and_install", R"({"rid":2})"), R"({"restartRequired":true})");
  EXPECT_EQ(updates_->installed.size(), 2u);
}

TEST_F(UpdaterCommandsTest, FailuresAndUnknownUpdates) {
  updates_->offer = false;
  EXPECT_EQ(run("check", "{}"), "null");
  EXPECT_EQ(run("download", R"({"rid":7})"), "!unknown update: 7");
  EXPECT_EQ(run("download", "{}"),
            "!invalid args `rid` for command `plugin:updater|download`: command "
            "plugin:updater|download missing required key rid");
  updates_->offer = true;
  updates_->bad_signature = true;
  // The earlier check without an offer used up no number, so this update becomes rid 1.
  run("check", "{}");
  EXPECT_EQ(run("download_and_install", R"({"rid":1})"),
            "!update signature check failed: signature does not match the file");
  EXPECT_TRUE(updates_->installed.empty());
  EXPECT_EQ(run("nope", "{}"), "!not supported: plugin:updater|nope");
}

}  // namespace
}  // namespace tessarin::updater
