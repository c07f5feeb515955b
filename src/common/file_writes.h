// The file operations of the store's write path, behind one small interface so that a test can
// put a layer of its own in between (one that records the operations and plays an operating
// system crash by dropping what no flush had made durable yet).
//
//   replace_durably   the atomic replace of atomic_file.h: temporary file, fsync, rename, fsync
//                     of the folder; durable when it returns.
//   replace_unsynced  temporary file and rename, no flush of a new file; replacing an existing
//                     file flushes the new bytes before the rename, so that a crash of the
//                     operating system never leaves the name without the old bytes or the new.
//                     Safe against the program being killed at any point; durable after the next
//                     flush_all.
//   write_temp        a new temporary file beside the target (no flush), answering its path.
//   rename            moves a temporary file over its target.
//   flush_all         makes every write and rename before it durable, on the file system that
//                     holds the path (one syncfs).
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

#include "common/result.h"

namespace tessarin {

class FileWrites {
 public:
  virtual ~FileWrites() = default;
  virtual Status replace_durably(const std::filesystem::path& target,
                                 std::span<const std::uint8_t> bytes) = 0;
  virtual Status replace_unsynced(const std::filesystem::path& target,
                                  std::span<const std::uint8_t> bytes) = 0;
  virtual Result<std::filesystem::path> write_temp(const std::filesystem::path& target,
                                                   std::span<const std::uint8_t> bytes) = 0;
  virtual Status rename(const std::filesystem::path& from, const std::filesystem::path& to) = 0;
  virtual Status flush_all(const std::filesystem::path& on) = 0;
};

// The operating system's own; it keeps no state.
FileWrites& system_file_writes();

}  // namespace tessarin
