/*
 * Checks listing a folder and reading its files by name through one opened FolderFiles. Each test
 * works in its own temporary folder, made in SetUp with one subfolder and removed in TearDown.
 * Contents are chosen around kFirstRead, the size at which reading may need more than one step.
 */
#include "common/folder_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <random>

namespace tessarin {
namespace {

namespace fs = std::filesystem;

class FolderFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The random number keeps test runs that overlap from sharing a folder.
    folder_ = fs::temp_directory_path() /
              ("tessarin-folder-files-" + std::to_string(std::random_device{}()));
    fs::create_directories(folder_ / "sub");
  }
  void TearDown() override {
    // With an error code, remove_all reports a failed clean-up there instead of throwing out of
    // TearDown.
    std::error_code ec;
    fs::remove_all(folder_, ec);
  }
  void write(const std::string& name, const std::string& bytes) {
    std::ofstream(folder_ / name, std::ios::binary) << bytes;
  }
  fs::path folder_;
};

TEST_F(FolderFilesTest, ListsEveryEntryAndReadsFilesOfAnySize) {
  const std::string small = "a sealed record";
  std::string large(3 * FolderFiles::kFirstRead + 17, 'x');
  // A changing pattern lets a lost or misplaced part show up, which a run of one letter would
  // hide.
  for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>('a' + i % 26);
  // Exactly one first read: a full buffer here does not mean that more bytes follow.
  const std::string exact(FolderFiles::kFirstRead, 'e');
  write("small.blob", small);
  write("large.blob", large);
  write("exact.blob", exact);
  write("empty.blob", "");

  auto listing = FolderFiles::open(folder_);
  ASSERT_TRUE(listing.ok());
  std::vector<std::string> names;
  std::error_code ec;
  while (auto name = listing->next_name(ec)) names.push_back(*name);
  EXPECT_FALSE(ec);
  // Directory entries come in no fixed order, so the names are sorted before comparing.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"empty.blob", "exact.blob", "large.blob", "small.blob",
                                             "sub"}));

  for (const auto& [name, bytes] :
       {std::pair{"small.blob", small}, std::pair{"large.blob", large},
        std::pair{"exact.blob", exact}, std::pair{"empty.blob", std::string()}}) {
    for (bool whole : {false, true}) {
      auto read = whole ? listing->read_whole(name) : listing->read(name);
      ASSERT_TRUE(read.ok()) << name;
      EXPECT_EQ(std::string(read->begin(), read->end()), bytes) << name << " whole=" << whole;
    }
  }
}

TEST_F(FolderFilesTest, MissingFoldersFilesAndSubFoldersFailWithTheSystemsText) {
  auto missing = FolderFiles::open(folder_ / "absent");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), std::errc::no_such_file_or_directory);

  auto listing = FolderFiles::open(folder_);
  ASSERT_TRUE(listing.ok());
  auto no_file = listing->read("absent.blob");
  ASSERT_FALSE(no_file.ok());
  EXPECT_EQ(no_file.error(), "No such file or directory (os error 2)");
  // Listing returns subfolders along with files, so a caller may pass such a name to read and must
  // get an error back.
  auto folder = listing->read("sub");
  ASSERT_FALSE(folder.ok());
  EXPECT_EQ(folder.error(), "Is a directory (os error 21)");
}

}  // namespace
}  // namespace tessarin
