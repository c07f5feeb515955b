/*
 * Finds where the client library may lie and checks a candidate before it is loaded. The running
 * program's folder gives the candidates, and each is resolved to its real path, whose file and
 * folders up to the root must pass the same ownership and permission test.
 */
#include "platform/media_room/livekit/library_path.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <optional>
#include <system_error>

#include "common/os_error.h"

namespace tessarin::platform::media::ffi {
namespace {

namespace fs = std::filesystem;

// Why another user could change what `path` names, or nothing when nobody but `user` and root
// can.
std::optional<std::string> writable_by_others(const fs::path& path, const struct stat& info,
                                              uid_t user) {
  // Ownership is tested apart from the mode bits, because an owner can give himself write
  // permission at any time.
  if (info.st_uid != user && info.st_uid != 0) {
    return path.string() + " belongs to another user";
  }
  // Group write counts as well: mode 0755 passes, 0775 does not.
  const bool others_write = (info.st_mode & (S_IWGRP | S_IWOTH)) != 0;
  if (!others_write) return std::nullopt;
  // A shared folder with the sticky bit (/tmp) lets nobody rename or remove what is not theirs.
  if (S_ISDIR(info.st_mode) && (info.st_mode & S_ISVTX) != 0 && info.st_uid == 0) {
    return std::nullopt;
  }
  return path.string() + " can be written by other users";
}

}  // namespace

std::vector<fs::path> library_candidates(const fs::path& program_folder) {
  // An empty folder would make the candidates relative paths, looked up in whatever the current
  // directory is.
  if (program_folder.empty()) return {};
  return {program_folder / kLibraryFileName,
          program_folder.parent_path() / "lib" / "tessarin" / kLibraryFileName};
}

fs::path running_program_folder() {
  std::array<char, PATH_MAX> buffer{};
  // readlink does not terminate what it writes, so the path is built from the returned length.
  ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  if (length <= 0) return {};
  return fs::path(std::string(buffer.data(), static_cast<std::size_t>(length))).parent_path();
}

Result<fs::path> trusted_library_file(const fs::path& candidate, uid_t user) {
  std::error_code ec;
  const fs::path file = fs::canonical(candidate, ec);
  if (ec)
    return fail(ec == std::errc::no_such_file_or_directory ? std::string("not found")
                                                           : os_error_text(ec));
  struct stat info {};
  // The path is already resolved, so lstat finds a link only if one was put there since, and the
  // next test refuses it.
  if (::lstat(file.c_str(), &info) != 0) return fail(os_error_text(errno));
  if (!S_ISREG(info.st_mode)) return fail(file.string() + " is not a regular file");
  if (auto reason = writable_by_others(file, info, user)) return fail(*reason);
  // For /opt/app/lib/x.so this checks /opt/app/lib, /opt/app, /opt and /. The root is its own
  // parent, so the loop has to stop there by comparison.
  for (fs::path folder = file.parent_path();; folder = folder.parent_path()) {
    if (::lstat(folder.c_str(), &info) != 0) return fail(os_error_text(errno));
    if (auto reason = writable_by_others(folder, info, user)) return fail(*reason);
    if (folder == folder.root_path()) break;
  }
  return file;
}

}  // namespace tessarin::platform::media::ffi
