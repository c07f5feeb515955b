/*
 * Makes folders with mkdir and mode 0700 and reports failures as error codes.
 * create_private_folders tries the deepest folder first, climbs to the parent only when something
 * above is missing, and retries on the way back.
 */
#include "common/private_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace tessarin {
namespace {

namespace fs = std::filesystem;

constexpr mode_t kPrivateMode = S_IRWXU;

bool is_folder(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// mkdir with the private mode; a folder already there counts as made.
std::error_code make_one(const fs::path& folder) {
  if (::mkdir(folder.c_str(), kPrivateMode) == 0) return {};
  // Saved before is_folder, whose stat may overwrite errno.
  const int error = errno;
  if (error == EEXIST) {
    if (is_folder(folder)) return {};
    return std::make_error_code(std::errc::not_a_directory);
  }
  return {error, std::generic_category()};
}

}  // namespace

std::error_code create_private_folders(const fs::path& folder) {
  // "a/b/" names the folder "a/b".
  if (!folder.empty() && folder.filename().empty() && folder.has_relative_path()) {
    // The root "/" has an empty filename too, but no relative path, so it skips this branch, which
    // would otherwise call itself forever.
    return create_private_folders(folder.parent_path());
  }
  if (folder.empty() || is_folder(folder)) return {};
  std::error_code made = make_one(folder);
  if (made != std::errc::no_such_file_or_directory) return made;
  const fs::path parent = folder.parent_path();
  if (parent.empty() || parent == folder) return made;
  if (std::error_code above = create_private_folders(parent)) return above;
  // With only "a" present, "a/b/c" fails first, the recursion makes "a/b", and this call makes
  // "a/b/c".
  return make_one(folder);
}

bool create_private_folder(const fs::path& folder, std::error_code& ec) {
  ec.clear();
  if (::mkdir(folder.c_str(), kPrivateMode) == 0) return true;
  const int error = errno;
  if (error != EEXIST) ec = {error, std::generic_category()};
  return false;
}

std::error_code restrict_own_folder(const fs::path& folder) {
  struct stat info {};
  if (::lstat(folder.c_str(), &info) != 0) return {errno, std::generic_category()};
  if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) return {};
  if ((info.st_mode & (S_IRWXG | S_IRWXO)) == 0) return {};
  // Keeps the owner's bits and setuid, setgid and sticky: 02755 becomes 02700.
  if (::chmod(folder.c_str(), info.st_mode & 07700) != 0) return {errno, std::generic_category()};
  return {};
}

}  // namespace tessarin
