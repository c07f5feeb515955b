// Leftovers of interrupted atomic writes are removed when a store opens, also when a folder was
// last swept at an earlier opening.
#include "store/interrupted_writes.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "store/store_layout.h"
#include "unit/store/store_fixture.h"

namespace tessarin::store {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

constexpr const char* kLeftover = ".tmp-0123456789ab";

void plant(const fs::path& path) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << "x";
}

// Sets a path's modification time `seconds` away from its current one.
void shift_time(const fs::path& path, long seconds) {
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  timespec times[2] = {st.st_atim, st.st_mtim};
  times[1].tv_sec += seconds;
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

TEST(InterruptedWrites, EveryLeftoverGoesAndEverythingElseStays) {
  TempDir temp;
  const fs::path root = temp.path();
  ASSERT_TRUE(create_store_folders(root).ok());
  const std::vector<fs::path> leftovers = {
      root / (std::string("peers.enc") + kLeftover),
      root / "sessions" / (std::string("a.blob") + kLeftover),
      root / "signal" / (std::string("identity_v1.blob") + kLeftover),
      root / "groups" / (std::string("g.blob") + kLeftover),
      root / "opened" / (std::string("a.blob") + kLeftover),
      root / "messages" / "c1" / (std::string("m.blob") + kLeftover),
      root / "messages" / "c2" / (std::string("n.blob") + kLeftover),
  };
  const std::vector<fs::path> kept = {
      root / "sessions" / "a.blob",
      root / "messages" / "c1" / "m.blob",
      root / "messages" / "c1" / "m.blob.tmp-short",
      root / "messages" / "c1" / "m.blob.tmp-0123456789AB",
  };
  for (const auto& path : leftovers) plant(path);
  for (const auto& path : kept) plant(path);

  remove_interrupted_writes(root);
  for (const auto& path : leftovers) EXPECT_FALSE(fs::exists(path)) << path;
  for (const auto& path : kept) EXPECT_TRUE(fs::exists(path)) << path;
  EXPECT_TRUE(fs::exists(root / kSweepMarkerFile));
}

// After a sweep, a write interrupted in any folder, an old one or a new one, is found by the
// next sweep; a clock that went back since has every folder scanned.
TEST(InterruptedWrites, LaterLeftoversAreFoundByTheNextSweep) {
  struct Case {
    const char* name;
    const char* folder;  // under the root
    bool clock_went_back;
  };
  const Case cases[] = {
      {"in a conversation folder swept before", "messages/c1", false},
      {"in a new conversation folder", "messages/c-new", false},
      {"in the sessions folder", "sessions", false},
      {"clock set back after the sweep", "messages/c1", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir temp;
    const fs::path root = temp.path();
    ASSERT_TRUE(create_store_folders(root).ok());
    plant(root / "messages" / "c1" / "m.blob");
    plant(root / "messages" / "c2" / "m.blob");
    remove_interrupted_writes(root);

    const fs::path leftover = root / c.folder / (std::string("x.blob") + kLeftover);
    plant(leftover);
    if (c.clock_went_back) {
      // The folder's change is recorded before the previous sweep's time, as when the clock
      // was set back between the sweep and the write.
      shift_time(root / kSweepMarkerFile, 3600);
      shift_time(root / c.folder, -60);
    }
    remove_interrupted_writes(root);
    EXPECT_FALSE(fs::exists(leftover));
    EXPECT_TRUE(fs::exists(root / "messages" / "c1" / "m.blob"));
  }
}

}  // namespace
}  // namespace tessarin::store
