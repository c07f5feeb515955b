/*
 * Replaces files by filling a randomly named sibling and renaming it over the target, and reads
 * and removes files through plain POSIX calls. write_temp_file and rename_over are the two halves
 * of a replacement. write_file_atomic joins them with full flushing, while SystemFileWrites also
 * offers them singly, so that a caller can write several temporaries, call flush_all once and then
 * rename each. A failed write or rename unlinks the temporary and leaves the target as it was.
 */
#include "common/atomic_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <string_view>

#include "common/file_writes.h"
#include "common/os_error.h"

namespace tessarin {
namespace {

// A single write may take fewer bytes than asked: if 6 of 10 go out, data moves on by 6 and 4
// remain. EINTR means nothing was written, so the same call is repeated. Empty input succeeds
// without a call.
Status write_all(int fd, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(os_error_text(errno));
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return {};
}

// is_interrupted_write_name relies on these same constants, so changing them makes leftovers with
// the former pattern unrecognisable.
constexpr std::string_view kTempMarker = ".tmp-";
constexpr std::size_t kTempDigits = 12;
constexpr std::string_view kHexDigits = "0123456789abcdef";

std::string temp_suffix() {
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  std::string s(kTempMarker);
  for (std::size_t i = 0; i < kTempDigits; ++i) s += kHexDigits[rng() % 16];
  return s;
}

// The temporary file beside the target with the bytes; flushed when `flush` is set.
Result<std::filesystem::path> write_temp_file(const std::filesystem::path& target,
                                              std::span<const std::uint8_t> bytes, bool flush) {
  std::filesystem::path temp = target;
  // Appending to the full name keeps the temporary in the target's folder, and so normally on its
  // file system, which rename requires.
  temp += temp_suffix();
  // O_EXCL turns a name collision into an error instead of overwriting another writer's file. The
  // target takes over mode 0600 with the rename.
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return fail(os_error_text(errno));
  Status status = write_all(fd, bytes.data(), bytes.size());
  if (status.ok() && flush && ::fsync(fd) != 0) status = fail(os_error_text(errno));
  // The descriptor is closed even after a failure, but a close error is reported only when no
  // earlier one exists.
  if (::close(fd) != 0 && status.ok()) status = fail(os_error_text(errno));
  if (!status.ok()) {
    ::unlink(temp.c_str());
    return fail(status.error());
  }
  return temp;
}

Status rename_over(const std::filesystem::path& temp, const std::filesystem::path& target) {
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    // The text is built before unlink, which may change errno.
    Status status = fail(os_error_text(errno));
    ::unlink(temp.c_str());
    return status;
  }
  return {};
}

class SystemFileWrites final : public FileWrites {
 public:
  Status replace_durably(const std::filesystem::path& target,
                         std::span<const std::uint8_t> bytes) override {
    return write_file_atomic(target, bytes);
  }
  Status replace_unsynced(const std::filesystem::path& target,
                          std::span<const std::uint8_t> bytes) override {
    // Only a replacement is flushed before its rename, so that a crash does not trade good old
    // bytes for unwritten new ones. A new file has no old content to lose.
    const bool replaces = ::access(target.c_str(), F_OK) == 0;
    auto temp = write_temp_file(target, bytes, replaces);
    if (!temp.ok()) return fail(temp.error());
    return rename_over(*temp, target);
  }
  Result<std::filesystem::path> write_temp(const std::filesystem::path& target,
                                           std::span<const std::uint8_t> bytes) override {
    return write_temp_file(target, bytes, false);
  }
  Status rename(const std::filesystem::path& from, const std::filesystem::path& to) override {
    return rename_over(from, to);
  }
  Status flush_all(const std::filesystem::path& on) override {
    // syncfs covers the whole file system that holds this folder; O_DIRECTORY makes a plain file
    // fail here.
    int fd = ::open(on.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return fail(os_error_text(errno));
    Status status;
    if (::syncfs(fd) != 0) status = fail(os_error_text(errno));
    ::close(fd);
    return status;
  }
};

}  // namespace

FileWrites& system_file_writes() {
  static SystemFileWrites writes;
  return writes;
}

Status write_file_atomic(const std::filesystem::path& target, std::span<const std::uint8_t> bytes) {
  std::filesystem::path dir = target.parent_path();
  // A bare file name has an empty parent path, which open cannot take.
  if (dir.empty()) dir = ".";
  auto temp = write_temp_file(target, bytes, true);
  if (!temp.ok()) return fail(temp.error());
  TESSARIN_TRY_VOID(rename_over(*temp, target));
  // Flushing the folder makes the rename itself durable. The target already holds the new bytes,
  // so the outcome of this step does not alter the answer.
  int dir_fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd >= 0) {
    ::fsync(dir_fd);
    ::close(dir_fd);
  }
  return {};
}

Status write_file_atomic(const std::filesystem::path& target, std::string_view text) {
  return write_file_atomic(
      target, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()),
                                            text.size()));
}

Result<std::vector<std::uint8_t>> read_file_bytes(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(os_error_text(errno));
  std::vector<std::uint8_t> out;
  std::uint8_t buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Saved first because close may overwrite errno.
      int err = errno;
      ::close(fd);
      return fail(os_error_text(err));
    }
    if (n == 0) break;
    out.insert(out.end(), buf, buf + n);
  }
  ::close(fd);
  return out;
}

bool is_interrupted_write_name(std::string_view file_name) {
  const std::size_t suffix = kTempMarker.size() + kTempDigits;
  // The suffix is 5 + 12 = 17 characters, so a name needs at least 18: a bare suffix with no
  // target name does not match.
  if (file_name.size() <= suffix) return false;
  std::string_view tail = file_name.substr(file_name.size() - suffix);
  if (!tail.starts_with(kTempMarker)) return false;
  return tail.substr(kTempMarker.size()).find_first_not_of(kHexDigits) == std::string_view::npos;
}

Status remove_file_if_present(const std::filesystem::path& path) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return fail(os_error_text(errno));
  return {};
}

}  // namespace tessarin
