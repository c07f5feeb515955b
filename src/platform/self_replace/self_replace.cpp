/*
 * Finds the running program's file and swaps new bytes in for an existing file. The bytes go to a
 * temporary file in the target's folder, and only after writing, mode, sync and close have
 * succeeded does the rename touch the target. A failure before that removes the temporary file and
 * leaves the target as it was.
 */
#include "platform/self_replace/self_replace.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

#include "common/os_error.h"

namespace tessarin::platform {
namespace {}  // namespace

Result<std::filesystem::path> own_executable_path() {
  std::error_code ec;
  std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return fail("cannot find the program file: " + ec.message());
  // After an earlier replacement in this process the link names the old, unlinked file.
  std::string text = path.string();
  constexpr std::string_view kDeleted = " (deleted)";
  if (text.ends_with(kDeleted)) path = text.substr(0, text.size() - kDeleted.size());
  return path;
}

Status replace_executable(const std::filesystem::path& target,
                          std::span<const std::uint8_t> bytes) {
  struct stat info {};
  if (::stat(target.c_str(), &info) != 0)
    return fail("cannot replace " + target.string() + ": " + os_error_text(errno));
  std::filesystem::path folder = target.parent_path();
  if (folder.empty()) folder = ".";
  // The same folder is used because rename cannot cross file systems. For /opt/prog the template
  // is /opt/.prog.update-XXXXXX, and mkostemp fills in the X's in place.
  std::string temp = (folder / ("." + target.filename().string() + ".update-XXXXXX")).string();
  int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return fail("cannot write beside " + target.string() + ": " + os_error_text(errno));
  auto failed = [&](int err) -> Status {
    ::close(fd);
    ::unlink(temp.c_str());
    return fail("cannot install the update: " + os_error_text(err));
  };
  const std::uint8_t* data = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd, data, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return failed(errno);
    }
    data += n;
    left -= static_cast<std::size_t>(n);
  }
  // mkostemp creates the file with mode 0600. The mask drops the file type bits, so 0100755
  // becomes 0755.
  if (::fchmod(fd, info.st_mode & 07777) != 0) return failed(errno);
  if (::fsync(fd) != 0) return failed(errno);
  // failed() would close the descriptor a second time, so from here on the clean-up is done by
  // hand.
  if (::close(fd) != 0) {
    int err = errno;
    ::unlink(temp.c_str());
    return fail("cannot install the update: " + os_error_text(err));
  }
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    int err = errno;
    ::unlink(temp.c_str());
    return fail("cannot install the update: " + os_error_text(err));
  }
  // The rename already stands, so a failed folder sync is not reported.
  int dir_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd >= 0) {
    ::fsync(dir_fd);
    ::close(dir_fd);
  }
  return {};
}

}  // namespace tessarin::platform
