/*
 * Runs graceful_shutdown against a fake app and checks what it leaves behind: log events, standard
 * error text, two marker files and exit requests. The fixture points LOCALAPPDATA at a temporary
 * directory, so the markers land where a test can read them or block them. The expected log is a
 * start line, a flush count and one line per marker, in that order, followed by a request to exit
 * with 0, even when both markers fail. Tests outside the fixture cover a data folder that cannot
 * be resolved and an exit request that cannot be delivered.
 */
#include "lifecycle/graceful_shutdown.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "common/command_binding.h"
#include "crypto/session_ids.h"
#include "engine/local_store_open.h"
#include "lifecycle/commands.h"
#include "lifecycle/markers.h"
#include "store/store_layout.h"
#include "support/fake_app.h"
#include "support/temp_dir.h"

namespace tessarin::lifecycle {
namespace {

namespace fs = std::filesystem;
using testing::FakeApp;
using testing::ScopedEnv;
using testing::TempDir;

// Flattens the recorded events to "level message" strings, so a test can compare the whole log as
// one vector. The name and category are checked for every event, so a stray event fails the
// calling test even if its text is never looked at.
std::vector<std::string> debug_lines(const FakeApp& app) {
  std::vector<std::string> lines;
  for (const auto& [name, payload] : app.events()) {
    EXPECT_EQ(name, "tessarin-debug-log");
    EXPECT_EQ(payload["category"], "lifecycle");
    lines.push_back(payload["level"].get<std::string>() + " " +
                    payload["message"].get<std::string>());
  }
  return lines;
}

class Shutdown : public ::testing::Test {
 protected:
  fs::path folder() const { return dir_.path() / "app.tessarin.desktop"; }
  // A file that cannot be opened reads as an empty string, so comparing with non-empty text also
  // proves that the marker exists.
  std::string read(const char* name) const {
    std::ifstream in(folder() / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  TempDir dir_;
  // Must stay below dir_, because its initialiser calls dir_.path() and members are built in
  // declaration order.
  ScopedEnv env_{"LOCALAPPDATA", dir_.path().c_str()};
  LifecycleState lifecycle_;
  crypto::CryptoState crypto_;
  FakeApp app_;
};

TEST_F(Shutdown, WithoutAStoreWritesBothMarkersAndExitsOnce) {
  ::testing::internal::CaptureStderr();
  graceful_shutdown(lifecycle_, crypto_, app_);
  std::string err = ::testing::internal::GetCapturedStderr();

  EXPECT_EQ(debug_lines(app_), (std::vector<std::string>{
                                   "info graceful shutdown starting",
                                   "info flushed 0 session(s) to DEK store",
                                   "info marker=clean",
                                   "info ever_clean recorded",
                               }));
  // Comparing the serialized text pins the key order (level, category, message) as well as the
  // values.
  EXPECT_EQ(json::dump(app_.events()[0].payload),
            R"({"level":"info","category":"lifecycle","message":"graceful shutdown starting"})");
  EXPECT_EQ(err,
            "[tessarin:lifecycle] graceful shutdown starting\n"
            "[tessarin:lifecycle] flushed 0 session(s) to DEK store\n"
            "[tessarin:lifecycle] marker=clean\n"
            "[tessarin:lifecycle] ever_clean recorded\n");
  EXPECT_EQ(read(kLifecycleMarkerFile), "clean");
  EXPECT_EQ(read(kEverCleanMarkerFile), "1");
  EXPECT_EQ(app_.exit_requests, std::vector<int>{0});

  // A second call (the command after the tray's quit item) does nothing and answers null.
  auto answer = to_answer(lifecycle_graceful_shutdown({lifecycle_, crypto_, app_}));
  ASSERT_TRUE(answer.ok());
  EXPECT_TRUE(answer->is_null());
  EXPECT_EQ(app_.events().size(), 4u);
  EXPECT_EQ(app_.exit_requests.size(), 1u);
}

TEST_F(Shutdown, FlushesTheOpenStoreAndReportsEachFailedSession) {
  auto store = engine::open_local_store(dir_.path() / "store", crypto::random_key());
  ASSERT_TRUE(store.ok());
  {
    // The lock is held only while the store is put in place; the block ends before
    // graceful_shutdown runs, so the mutex is free by then.
    NamedLock lock(crypto_.local_store_mutex);
    crypto_.local_store.emplace(std::move(store).value());
  }
  // A peer id of 199 characters makes a file name the store refuses.
  for (const std::string& peer : {std::string("bob"), std::string(199, 'a')}) {
    std::string key = crypto::make_persist_key(peer, std::nullopt);
    pairwise::put_session(*crypto_.store, crypto::session_handle_for(key),
                          crypto::PairwiseSession{},
                          crypto::SessionMeta{peer, std::nullopt, "id_local", key});
  }
  ::testing::internal::CaptureStderr();
  graceful_shutdown(lifecycle_, crypto_, app_);
  std::string err = ::testing::internal::GetCapturedStderr();
  // With std::nullopt as the second part of the key, the handle ends in "__default": "bob" becomes
  // sess_bob__default, and its file is bob__default.blob.
  std::string failed_handle = "sess_" + std::string(199, 'a') + "__default";
  // The failed session is reported before the count, and the count covers successes only: two
  // sessions with one failure give "flushed 1".
  EXPECT_EQ(err,
            "[tessarin:lifecycle] graceful shutdown starting\n"
            "[tessarin] lifecycle: session flush failed for " +
                failed_handle +
                ": local store error: path component too long\n"
                "[tessarin:lifecycle] flushed 1 session(s) to DEK store\n"
                "[tessarin:lifecycle] marker=clean\n"
                "[tessarin:lifecycle] ever_clean recorded\n");
  // The failure goes to standard error only.
  EXPECT_EQ(debug_lines(app_)[1], "info flushed 1 session(s) to DEK store");
  EXPECT_EQ(app_.events().size(), 4u);
  EXPECT_TRUE(fs::exists(dir_.path() / "store" / "sessions" / "bob__default.blob"));
}

TEST_F(Shutdown, KeepsAnExistingEverCleanMarker) {
  fs::create_directories(folder());
  // The temporary stream is closed at the end of this statement, so the text is in the file before
  // the shutdown looks at it.
  std::ofstream(folder() / kEverCleanMarkerFile) << "kept";
  graceful_shutdown(lifecycle_, crypto_, app_);
  EXPECT_EQ(read(kEverCleanMarkerFile), "kept");
  // The log line is the same whether the marker was just written or was already there.
  EXPECT_EQ(debug_lines(app_).back(), "info ever_clean recorded");
}

TEST_F(Shutdown, MarkerFailuresAreLoggedAndTheExitStillFollows) {
  // A directory standing at each marker's path makes the file write fail. The second one also
  // shows that a directory does not pass for an existing ever_clean marker.
  fs::create_directories(folder() / kLifecycleMarkerFile);
  fs::create_directories(folder() / kEverCleanMarkerFile);
  graceful_shutdown(lifecycle_, crypto_, app_);
  auto lines = debug_lines(app_);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_TRUE(lines[2].starts_with("error failed to write clean marker: ")) << lines[2];
  EXPECT_TRUE(lines[3].starts_with("error failed to write ever_clean marker: ")) << lines[3];
  EXPECT_NE(lines[3].find("os error"), std::string::npos);
  EXPECT_EQ(app_.exit_requests, std::vector<int>{0});
}

// Does without the fixture, which would set LOCALAPPDATA and give the lookup a folder to find.
TEST(ShutdownFolder, UnresolvedFolderLogsBothMarkerFailures) {
  ScopedEnv local("LOCALAPPDATA", nullptr);
  ScopedEnv xdg("XDG_DATA_HOME", nullptr);
  ScopedEnv home("HOME", nullptr);
  LifecycleState lifecycle;
  crypto::CryptoState crypto;
  FakeApp app;
  graceful_shutdown(lifecycle, crypto, app);
  auto lines = debug_lines(app);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[2], "error failed to write clean marker: could not resolve app data directory");
  EXPECT_EQ(lines[3],
            "error failed to write ever_clean marker: could not resolve app data directory");
  EXPECT_EQ(app.exit_requests, std::vector<int>{0});
}

// EXPECT_EXIT runs the block in a process of its own, so the test runner survives the exit. Code 3
// is reached only if graceful_shutdown returns; seeing 0 instead proves that the process ended
// inside the call.
TEST(ShutdownExit, UndeliverableExitRequestEndsTheProcessWithZero) {
  EXPECT_EXIT(
      {
        TempDir dir;
        ScopedEnv env("LOCALAPPDATA", dir.path().c_str());
        LifecycleState lifecycle;
        crypto::CryptoState crypto;
        FakeApp app;
        app.exit_deliverable = false;
        graceful_shutdown(lifecycle, crypto, app);
        std::_Exit(3);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace tessarin::lifecycle
