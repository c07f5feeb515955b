/*
 * Checks how a start of the app decides whether the previous run ended properly. The decision
 * combines two files in the app data folder: the lifecycle marker, with its text, and the
 * ever-clean marker, which counts by existence alone. compute_boot_status reads them, then writes
 * "running" for the present run and caches the answer in LifecycleState, so later calls in the
 * same process do not judge their own mark. The pure decision is tested as a table; the file tests
 * run in a temporary folder that stands in for the real one.
 */
#include "lifecycle/boot_status.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "common/command_binding.h"
#include "lifecycle/commands.h"
#include "lifecycle/markers.h"
#include "support/temp_dir.h"

namespace tessarin::lifecycle {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnv;
using testing::TempDir;

TEST(BootDecision, FollowsTheMarkerTable) {
  struct Case {
    std::optional<std::string> marker;
    bool ever_clean;
    bool unclean;
    std::string detail;
  };
  // An exit counts as unclean only when a graceful one has happened before; until then "running"
  // or an unknown marker is taken for a first run. Markers match by exact case, so "Running" is
  // unknown, and an empty marker differs from a missing one. A quote in an unknown marker is
  // escaped in the detail.
  const Case cases[] = {
      {std::nullopt, false, false, "first launch or no lifecycle marker (treated as clean)"},
      {std::nullopt, true, false, "first launch or no lifecycle marker (treated as clean)"},
      {"clean", true, false, "previous exit was graceful"},
      {"clean", false, false, "previous exit was graceful"},
      {"running", false, false,
       "previous process left marker=running, but no prior graceful exit yet (first-run; treated "
       "as clean)"},
      {"running", true, true, "previous process left marker=running (force-close, crash, or kill)"},
      {"Running", false, false,
       "unknown lifecycle marker \"Running\", no prior graceful exit (first-run; treated as "
       "clean)"},
      {"Running", true, true, "unknown lifecycle marker \"Running\" (treated as unclean)"},
      {"", true, true, "unknown lifecycle marker \"\" (treated as unclean)"},
      {"a\"b", true, true, "unknown lifecycle marker \"a\\\"b\" (treated as unclean)"},
  };
  for (const auto& c : cases) {
    BootStatus status = decide_boot_status(c.marker, c.ever_clean);
    EXPECT_EQ(status.unclean_exit, c.unclean) << c.detail;
    EXPECT_EQ(status.detail, c.detail);
  }
}

TEST(BootDecision, LinesUseTheEmDash) {
  EXPECT_EQ(boot_status_line({false, "x"}), "clean boot \u2014 x");
  EXPECT_EQ(boot_status_line({true, "y"}), "unclean exit detected \u2014 y");
}

class MarkerFiles : public ::testing::Test {
 protected:
  fs::path folder() const { return dir_.path() / "app.tessarin.desktop"; }
  void write(const char* name, const std::string& contents) {
    // An output stream does not create missing folders and would fail silently, leaving the test
    // without its marker.
    fs::create_directories(folder());
    std::ofstream(folder() / name, std::ios::binary) << contents;
  }
  std::string read(const char* name) const {
    // A missing file reads as an empty string here, so this helper cannot tell the two apart.
    std::ifstream in(folder() / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // Must stay declared before env_: members are initialised in this order, and env_ takes its
  // value from the folder's path.
  TempDir dir_;
  ScopedEnv env_{"LOCALAPPDATA", dir_.path().c_str()};
};

// Trimming covers Unicode white space, such as U+3000 and U+00A0, as well as ASCII. A blank file
// gives an empty marker, not an absent one.
TEST_F(MarkerFiles, TrimsTheMarkerAndRejectsInvalidUtf8) {
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"running\n", "running"},
      {"  running \r\n", "running"},
      {"\u3000clean\u00a0", "clean"},
      {"", ""},
      {" \n", ""},
  };
  for (const auto& [contents, expected] : cases) {
    write(kLifecycleMarkerFile, contents);
    auto marker = read_lifecycle_marker();
    ASSERT_TRUE(marker.ok()) << marker.error();
    EXPECT_EQ(*marker, expected) << contents;
  }
  // The byte 0xFF cannot occur in UTF-8, so reading fails instead of passing on a damaged marker.
  write(kLifecycleMarkerFile, "run\xffning");
  auto bad = read_lifecycle_marker();
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), "stream did not contain valid UTF-8");
}

// The old marker must be read before "running" replaces it; the detail here shows that the
// decision saw no marker although the file now holds one.
TEST_F(MarkerFiles, FirstRunWritesRunningAndCachesTheStatus) {
  LifecycleState state;
  auto first = to_answer(lifecycle_take_boot_status(state));
  ASSERT_TRUE(first.ok()) << first.error();
  EXPECT_EQ(
      json::dump(*first),
      R"js({"uncleanExit":false,"detail":"first launch or no lifecycle marker (treated as clean)"})js");
  EXPECT_EQ(read(kLifecycleMarkerFile), "running");
  auto marker = to_answer(lifecycle_debug_marker());
  ASSERT_TRUE(marker.ok());
  EXPECT_EQ(*marker, "running");

  // The marker is now "running" and ever-clean exists, yet the cached answer stands.
  write(kEverCleanMarkerFile, "1");
  auto second = to_answer(lifecycle_take_boot_status(state));
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(*second, *first);
}

TEST_F(MarkerFiles, UncleanAfterAnEarlierGracefulExit) {
  write(kLifecycleMarkerFile, "running");
  write(kEverCleanMarkerFile, "");  // only its existence counts
  LifecycleState state;
  auto status = compute_boot_status(state);
  ASSERT_TRUE(status.ok());
  EXPECT_TRUE(status->unclean_exit);
  EXPECT_EQ(status->detail, "previous process left marker=running (force-close, crash, or kill)");
}

// Only a regular file proves an earlier graceful exit. With a folder of that name, "running" is
// still treated as a first run.
TEST_F(MarkerFiles, EverCleanFolderCountsAsAbsent) {
  write(kLifecycleMarkerFile, "running");
  fs::create_directories(folder() / kEverCleanMarkerFile);
  LifecycleState state;
  auto status = compute_boot_status(state);
  ASSERT_TRUE(status.ok());
  EXPECT_FALSE(status->unclean_exit);
}

// The debug query only reads: with no marker it answers null and needs no state.
TEST_F(MarkerFiles, NoMarkerWhenItIsADebugQueryBeforeAnyRun) {
  auto marker = to_answer(lifecycle_debug_marker());
  ASSERT_TRUE(marker.ok());
  EXPECT_TRUE(marker->is_null());
}

TEST_F(MarkerFiles, UnwritableMarkerFailsAndCachesNothing) {
  if (::geteuid() == 0) {
    // Root writes through permissions; a folder in the marker's place makes the write fail.
    fs::create_directories(folder() / kLifecycleMarkerFile);
  } else {
    fs::create_directories(folder());
    fs::permissions(folder(), fs::perms::owner_read | fs::perms::owner_exec);
  }
  LifecycleState state;
  ::testing::internal::CaptureStderr();
  auto failed = compute_boot_status(state);
  // Captured output is taken back before the first ASSERT, which could leave the test early with
  // stderr still redirected.
  std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_FALSE(failed.ok());
  EXPECT_NE(failed.error().find("os error"), std::string::npos) << failed.error();
  // A cached status after a failed write would stop the next call from trying again, and the
  // marker would never be written.
  EXPECT_FALSE(state.boot_status.has_value());
  EXPECT_EQ(err, "");  // no boot line

  // Undoes either obstacle: the permissions for an ordinary user, the folder for root. remove_all
  // does nothing when the path does not exist.
  fs::permissions(folder(), fs::perms::owner_all);
  fs::remove_all(folder() / kLifecycleMarkerFile);
  auto retried = compute_boot_status(state);
  ASSERT_TRUE(retried.ok()) << retried.error();
  EXPECT_EQ(read(kLifecycleMarkerFile), "running");
}

TEST(MarkerFolder, UnresolvedFolderIsAnError) {
  // All three variables have to go, since any one left set could still lead to a folder. Both
  // commands must then report the same error instead of a default status or null.
  ScopedEnv local("LOCALAPPDATA", nullptr);
  ScopedEnv xdg("XDG_DATA_HOME", nullptr);
  ScopedEnv home("HOME", nullptr);
  LifecycleState state;
  auto status = to_answer(lifecycle_take_boot_status(state));
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error(), "could not resolve app data directory");
  auto marker = to_answer(lifecycle_debug_marker());
  ASSERT_FALSE(marker.ok());
  EXPECT_EQ(marker.error(), "could not resolve app data directory");
}

}  // namespace
}  // namespace tessarin::lifecycle
