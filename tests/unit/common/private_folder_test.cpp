/*
 * Creates folders in a temporary directory and reads their modes back from the file system. The
 * tests separate three duties: making a whole path, making one folder, and tightening a folder
 * that already exists. Modes are set explicitly beforehand, so a change or its absence can be
 * seen.
 */
#include "common/private_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "support/temp_dir.h"

namespace tessarin {
namespace {

namespace fs = std::filesystem;

// lstat reports on a link itself instead of its target. The mask drops the file type bits and
// keeps the permission and special bits.
mode_t mode_of(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

TEST(PrivateFolders, EveryNewFolderIsTheOwnersAloneAndExistingOnesAreLeft) {
  testing::TempDir temp;
  const fs::path shared = temp.path() / "shared";
  ASSERT_EQ(::mkdir(shared.c_str(), 0755), 0);
  // mkdir's mode is reduced by the process umask, so chmod is needed to get exactly 0755.
  ASSERT_EQ(::chmod(shared.c_str(), 0755), 0);

  EXPECT_FALSE(create_private_folders(shared / "a" / "b" / "c/"));
  for (const fs::path& made : {shared / "a", shared / "a" / "b", shared / "a" / "b" / "c"})
    EXPECT_EQ(mode_of(made), 0700u) << made;
  EXPECT_EQ(mode_of(shared), 0755u);
  EXPECT_FALSE(create_private_folders(shared / "a" / "b"));  // already there

  std::error_code ec;
  // The result says whether this call made the folder. A taken name gives false with ec clear,
  // while a missing parent gives false with ec set.
  EXPECT_TRUE(create_private_folder(shared / "one", ec));
  EXPECT_FALSE(ec);
  EXPECT_EQ(mode_of(shared / "one"), 0700u);
  EXPECT_FALSE(create_private_folder(shared / "one", ec));  // the name is taken
  EXPECT_FALSE(ec);
  EXPECT_FALSE(create_private_folder(shared / "none" / "two", ec));
  EXPECT_EQ(ec, std::errc::no_such_file_or_directory);
}

TEST(PrivateFolders, APlainFileOnTheWayIsNotAFolder) {
  testing::TempDir temp;
  const fs::path file = temp.path() / "file";
  std::ofstream(file) << "x";
  EXPECT_EQ(create_private_folders(file), std::errc::not_a_directory);
  EXPECT_EQ(create_private_folders(file / "below"), std::errc::not_a_directory);
}

TEST(PrivateFolders, AnOpenFolderOfOursIsClosedToOthersAndALinkIsNotFollowed) {
  testing::TempDir temp;
  const fs::path open = temp.path() / "open";
  ASSERT_EQ(::mkdir(open.c_str(), 0700), 0);
  ASSERT_EQ(::chmod(open.c_str(), 0755), 0);
  const fs::path link = temp.path() / "link";
  fs::create_symlink(open, link);

  // A link is passed over without an error, and its target keeps 0755.
  EXPECT_FALSE(restrict_own_folder(link));
  EXPECT_EQ(mode_of(open), 0755u);
  EXPECT_FALSE(restrict_own_folder(open));
  EXPECT_EQ(mode_of(open), 0700u);
  EXPECT_EQ(restrict_own_folder(temp.path() / "missing"), std::errc::no_such_file_or_directory);
}

}  // namespace
}  // namespace tessarin
