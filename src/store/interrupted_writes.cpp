/*
 * Sweeps the root, its fixed folders and each conversation folder, one level deep each, judging
 * every folder by its own modification time against the marker's previous one.
 */
#include "store/interrupted_writes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <optional>
#include <system_error>
#include <vector>

#include "common/atomic_file.h"
#include "store/store_layout.h"

namespace tessarin::store {
namespace fs = std::filesystem;
namespace {

bool earlier(const timespec& a, const timespec& b) {
  return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

std::optional<timespec> modified_at(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return st.st_mtim;
}

// Sets the marker's time to now and answers it as the file system recorded it; nullopt when
// the marker cannot be made or read (every folder is then scanned, now and next time).
std::optional<timespec> touch_marker(const fs::path& marker) {
  int fd = ::open(marker.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return std::nullopt;
  // Opening an existing marker leaves its modification time unchanged, so it is set to now
  // explicitly.
  const bool touched = ::futimens(fd, nullptr) == 0;
  ::close(fd);
  if (!touched) return std::nullopt;
  return modified_at(marker);
}

void remove_leftovers_in(const fs::path& folder) {
  // Paths are gathered first because deleting while the iterator runs leaves it unspecified what
  // it still returns.
  std::vector<fs::path> leftovers;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code type_ec;
    if (it->is_regular_file(type_ec) && is_interrupted_write_name(it->path().filename().string()))
      leftovers.push_back(it->path());
  }
  for (const auto& path : leftovers) (void)remove_file_if_present(path);
}

}  // namespace

void remove_interrupted_writes(const fs::path& root) {
  const fs::path marker = root / kSweepMarkerFile;
  const std::optional<timespec> previous = modified_at(marker);
  // Must follow the read above and precede the scans, so that a write interrupted during this
  // sweep dates its folder at or after the new mark.
  const std::optional<timespec> now = touch_marker(marker);
  const bool everything = !previous || !now || earlier(*now, *previous);
  // A folder whose time cannot be read is scanned.
  auto may_hold_leftovers = [&](const fs::path& folder) {
    if (everything) return true;
    std::optional<timespec> changed = modified_at(folder);
    // Equal times count as changed: with a previous mark of 100.5 s, a folder at 100.5 s is
    // scanned and one at 100.4 s is skipped.
    return !changed || !earlier(*changed, *previous);
  };
  auto sweep = [&](const fs::path& folder) {
    if (may_hold_leftovers(folder)) remove_leftovers_in(folder);
  };
  sweep(root);
  for (const char* name : {kSessionsDir, kSignalDir, kGroupsDir, kMessagesDir, kOpenedDir})
    sweep(root / name);
  std::error_code ec;
  // Writing in a conversation folder does not move the messages folder's time, so these are
  // checked separately.
  for (fs::directory_iterator it(root / kMessagesDir, ec), end; !ec && it != end;
       it.increment(ec)) {
    std::error_code type_ec;
    if (it->is_directory(type_ec)) sweep(it->path());
  }
}

}  // namespace tessarin::store
