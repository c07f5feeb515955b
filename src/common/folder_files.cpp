/*
 * Lists a folder and reads its files through one open directory stream, which the object owns and
 * closes in its destructor. `open` is the way in; `next_name` advances the stream, while both
 * public reads go through `read_file` and share one scratch buffer, so calls on one object must
 * not overlap.
 */
#include "common/folder_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/os_error.h"

namespace tessarin {

Result<FolderFiles, std::error_code> FolderFiles::open(const std::filesystem::path& folder) {
  DIR* listing = ::opendir(folder.c_str());
  if (listing == nullptr) return fail(std::error_code(errno, std::system_category()));
  return FolderFiles(listing);
}

FolderFiles::FolderFiles(FolderFiles&& other) noexcept
    : listing_(other.listing_), scratch_(std::move(other.scratch_)) {
  // Leaves the source without a stream, so only one destructor closes it.
  other.listing_ = nullptr;
}

FolderFiles::~FolderFiles() {
  if (listing_ != nullptr) ::closedir(listing_);
}

std::optional<std::string> FolderFiles::next_name(std::error_code& error) {
  for (;;) {
    // readdir returns null both at the end and on failure, so errno is cleared first to tell the
    // two apart.
    errno = 0;
    const dirent* entry = ::readdir(listing_);
    if (entry == nullptr) {
      if (errno != 0) error = std::error_code(errno, std::system_category());
      return std::nullopt;
    }
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
      return std::string(entry->d_name);
  }
}

Result<std::vector<std::uint8_t>> FolderFiles::read(const std::string& name) {
  return read_file(name, true);
}

Result<std::vector<std::uint8_t>> FolderFiles::read_whole(const std::string& name) {
  return read_file(name, false);
}

Result<std::vector<std::uint8_t>> FolderFiles::read_file(const std::string& name, bool stop_short) {
  const int fd = ::openat(::dirfd(listing_), name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(os_error_text(errno));
  std::vector<std::uint8_t>& buffer = scratch_;  // kept across files: one allocation per folder
  buffer.resize(kFirstRead);
  std::size_t have = 0;
  for (;;) {
    if (have == buffer.size()) buffer.resize(buffer.size() * 2);
    const ssize_t n = ::read(fd, buffer.data() + have, buffer.size() - have);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Saved before close, which may change errno.
      const int err = errno;
      ::close(fd);
      return fail(os_error_text(err));
    }
    if (n == 0) break;
    have += static_cast<std::size_t>(n);
    // Only a short first read can satisfy this: a 100-byte file ends the loop at once, while one
    // of exactly 4096 bytes doubles the buffer to 8192 and needs a second read that returns 0.
    if (stop_short && have < kFirstRead) break;
  }
  ::close(fd);
  return std::vector<std::uint8_t>(buffer.begin(),
                                   buffer.begin() + static_cast<std::ptrdiff_t>(have));
}

}  // namespace tessarin
