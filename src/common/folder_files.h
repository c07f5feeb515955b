// Reading many small files of one folder: the folder is opened once, its entries are listed,
// and each file is opened relative to it, so that a name costs no walk from the root. A file
// that fits the first read is taken from that one read.
#pragma once

#include <dirent.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "common/result.h"

namespace tessarin {

class FolderFiles {
 public:
  // A read of this many bytes that comes back shorter is taken as the whole file.
  static constexpr std::size_t kFirstRead = 4096;

  // Fails with the operating system's error when the folder cannot be opened for listing.
  static Result<FolderFiles, std::error_code> open(const std::filesystem::path& folder);
  FolderFiles(FolderFiles&& other) noexcept;
  FolderFiles& operator=(FolderFiles&&) = delete;
  FolderFiles(const FolderFiles&) = delete;
  FolderFiles& operator=(const FolderFiles&) = delete;
  ~FolderFiles();

  // The next entry's name ("." and ".." left out), nullopt at the end; a listing error ends
  // the listing and is left in `error`.
  std::optional<std::string> next_name(std::error_code& error);

  // The bytes of the named entry, read once when the file is shorter than kFirstRead: a
  // regular file read short has ended. A caller that verifies the bytes (a tag) and finds them
  // wrong can read again with `read_whole`, which reads until the end is reported. The error
  // text is the operating system's.
  Result<std::vector<std::uint8_t>> read(const std::string& name);
  Result<std::vector<std::uint8_t>> read_whole(const std::string& name);

 private:
  explicit FolderFiles(DIR* listing) : listing_(listing) {}
  Result<std::vector<std::uint8_t>> read_file(const std::string& name, bool stop_short);

  DIR* listing_;
  std::vector<std::uint8_t> scratch_;  // kept across reads: one allocation per folder
};

}  // namespace tessarin
