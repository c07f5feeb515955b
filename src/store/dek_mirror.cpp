/*
 * Reading treats every failure as no key, while destroying stops at the first error, so a regular
 * file is deleted only after its zeros are flushed.
 */
#include "store/dek_mirror.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "common/atomic_file.h"
#include "common/os_error.h"
#include "store/data_key.h"
#include "store/store_layout.h"

namespace tessarin::store {
namespace {}  // namespace

std::optional<Key32> read_dek_mirror(const std::filesystem::path& root) {
  auto bytes = read_file_bytes(root / kDekMirrorFile);
  if (!bytes.ok()) return std::nullopt;
  SecureString text(std::string(bytes->begin(), bytes->end()));
  // The SecureString has its own copy, so the raw buffer is cleared before it is freed.
  secure_zero(bytes->data(), bytes->size());
  auto key = decode_dek(text.str());
  if (!key.ok()) return std::nullopt;
  return *key;
}

Status destroy_dek_mirror(const std::filesystem::path& root) {
  const auto path = root / kDekMirrorFile;
  // O_NOFOLLOW makes a link fail with ELOOP, so the zeros never land in its target.
  int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    if (errno == ENOENT) return {};
    // A link or something else that cannot be written in place is only deleted.
    if (errno != ELOOP) return fail(os_error_text(errno));
  } else {
    struct stat info {};
    Status status;
    if (::fstat(fd, &info) != 0) {
      status = fail(os_error_text(errno));
    } else if (S_ISREG(info.st_mode)) {
      static const std::uint8_t zeros[4096] = {};
      // Counts down by what each write took: 10000 bytes go as 4096, 4096 and 1808 when no write
      // is short.
      off_t left = info.st_size;
      while (status.ok() && left > 0) {
        ssize_t n =
            ::write(fd, zeros, static_cast<std::size_t>(std::min<off_t>(left, sizeof zeros)));
        if (n < 0) {
          if (errno == EINTR) continue;
          status = fail(os_error_text(errno));
        } else {
          left -= n;
        }
      }
      // Without the flush, the deletion could drop the zeros before they reach the disk.
      if (status.ok() && ::fsync(fd) != 0) status = fail(os_error_text(errno));
    }
    ::close(fd);
    TESSARIN_TRY_VOID(status);
  }
  return remove_file_if_present(path);
}

}  // namespace tessarin::store
