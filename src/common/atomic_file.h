// State files are replaced atomically: a temporary file in the same folder, fsync, rename over
// the target, fsync of the folder. A reader sees the old bytes or the new ones, never a part.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace tessarin {

// The error text is the operating system's description of the failure.
Status write_file_atomic(const std::filesystem::path& target, std::span<const std::uint8_t> bytes);
Status write_file_atomic(const std::filesystem::path& target, std::string_view text);
// The whole file; the error text is the operating system's ("No such file or directory").
Result<std::vector<std::uint8_t>> read_file_bytes(const std::filesystem::path& path);
// Whether a file name is one of the temporary files that an interrupted write leaves behind
// ("<target name>.tmp-" followed by 12 hexadecimal digits).
bool is_interrupted_write_name(std::string_view file_name);
// Removes a file; a file that is not there is no failure.
Status remove_file_if_present(const std::filesystem::path& path);

}  // namespace tessarin
