/*
 * Checks where the media library is looked for and which file found there is accepted.
 * library_candidates only computes paths from the program's folder, and trusted_library_file then
 * examines one candidate on disk for a given user. The acceptance tests build real files, folders
 * and links in a temporary directory, because the decision depends on their modes and owners.
 */
#include "platform/media_room/livekit/library_path.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace tessarin::platform::media::ffi {
namespace {

namespace fs = std::filesystem;

// The second path starts from the parent of the program's folder, whatever that folder is called:
// /home/a/tessarin leads to /home/a/lib/tessarin. An empty folder gives no candidates rather than
// paths relative to the working directory.
TEST(LibraryCandidates, OnlyBesideTheProgramAndInItsPrefixesLibFolder) {
  EXPECT_EQ(library_candidates("/opt/tessarin/bin"),
            (std::vector<fs::path>{"/opt/tessarin/bin/liblivekit_ffi.so",
                                   "/opt/tessarin/lib/tessarin/liblivekit_ffi.so"}));
  EXPECT_EQ(library_candidates("/home/a/tessarin"),
            (std::vector<fs::path>{"/home/a/tessarin/liblivekit_ffi.so",
                                   "/home/a/lib/tessarin/liblivekit_ffi.so"}));
  EXPECT_TRUE(library_candidates("").empty());
}

// The test programs run from the build folder, whose layout is the installed one.
TEST(LibraryCandidates, AProgramOfTheBuildFindsTheBuildsCopy) {
  const fs::path folder = running_program_folder();
  ASSERT_FALSE(folder.empty());
  const auto candidates = library_candidates(folder);
  ASSERT_EQ(candidates.size(), 2u);
  // Index 1 is the copy under lib/tessarin, the second place searched, not the one beside the
  // program.
  auto file = trusted_library_file(candidates[1], ::geteuid());
  EXPECT_TRUE(file.ok()) << candidates[1] << ": " << (file.ok() ? "" : file.error());
}

struct Layout {
  const char* name;
  mode_t folder_mode;
  mode_t file_mode;
  bool link_into_folder;  // the candidate is a link beside a safe folder into the folder
  bool trusted;
  const char* reason;  // a part of the refusal
};

TEST(TrustedLibraryFile, RefusesWhatAnotherUserCouldReplace) {
  // A writable folder is refused even when the file's own mode is strict, since whoever may write
  // to a folder can swap the files in it. Modes 0646 and 0664 differ from accepted ones by a
  // single write bit, for others and for the group.
  const std::vector<Layout> layouts = {
      {"private folder, file only the owner writes", 0700, 0644, false, true, ""},
      {"readable folder, read-only file", 0755, 0444, false, true, ""},
      {"file others may write", 0755, 0646, false, false, "can be written by other users"},
      {"file the group may write", 0755, 0664, false, false, "can be written by other users"},
      {"folder others may write", 0777, 0644, false, false, "can be written by other users"},
      {"folder the group may write", 0775, 0644, false, false, "can be written by other users"},
      {"link from a safe place into an open folder", 0777, 0644, true, false,
       "can be written by other users"},
  };
  for (const Layout& layout : layouts) {
    testing::TempDir temp;
    const fs::path folder = temp.path() / "lib";
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    const fs::path file = folder / "liblivekit_ffi.so";
    std::ofstream(file) << "not really a library";
    // The modes are set with chmod because the umask would trim those given at creation, turning
    // 0777 into 0755 for instance. It happens after writing, as a 0444 file could no longer be
    // opened for writing by an ordinary user.
    ASSERT_EQ(::chmod(file.c_str(), layout.file_mode), 0);
    ASSERT_EQ(::chmod(folder.c_str(), layout.folder_mode), 0);
    fs::path candidate = file;
    if (layout.link_into_folder) {
      ASSERT_EQ(::mkdir((temp.path() / "bin").c_str(), 0700), 0);
      // The link's own folder is private, so a refusal can only come from examining the place the
      // link leads to.
      candidate = temp.path() / "bin" / "liblivekit_ffi.so";
      fs::create_symlink(file, candidate);
    }
    auto trusted = trusted_library_file(candidate, ::geteuid());
    EXPECT_EQ(trusted.ok(), layout.trusted) << layout.name;
    if (trusted.ok()) {
      // The accepted path is the resolved one, so both sides stay equal even if the temporary
      // directory itself lies behind a link.
      EXPECT_EQ(*trusted, fs::canonical(file)) << layout.name;
    } else {
      EXPECT_NE(trusted.error().find(layout.reason), std::string::npos)
          << layout.name << ": " << trusted.error();
    }
  }
}

TEST(TrustedLibraryFile, RefusesAFolderOfAnotherUserAndWhatIsNotAFile) {
  testing::TempDir temp;
  EXPECT_EQ(trusted_library_file(temp.path() / "missing.so", ::geteuid()).error(), "not found");
  EXPECT_NE(trusted_library_file(temp.path(), ::geteuid()).error().find("not a regular file"),
            std::string::npos);

  const fs::path file = temp.path() / "liblivekit_ffi.so";
  std::ofstream(file) << "x";
  // The same file is accepted first, which leaves ownership as the only reason for the refusal
  // below.
  ASSERT_TRUE(trusted_library_file(file, ::geteuid()).ok());
  uid_t user = ::geteuid();
  // Only root may give a file away, so an ordinary user instead asks on behalf of a different user
  // id. The group argument of -1 leaves the group as it is.
  if (user == 0) {
    ASSERT_EQ(::chown(file.c_str(), 4242, static_cast<gid_t>(-1)), 0);  // a file of another user
  } else {
    user += 4242;  // the file and our folders are another user's to the one asking
  }
  auto refused = trusted_library_file(file, user);
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.error().find("belongs to another user"), std::string::npos) << refused.error();
}

}  // namespace
}  // namespace tessarin::platform::media::ffi
