// Replacing the program's own executable: the new file is written beside the old one with the
// old one's permissions, synced, and renamed over it, so the path holds the old program or the
// new one, never a part. The running process keeps its old image until it restarts.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

#include "common/result.h"

namespace tessarin::platform {

// The running program's file (/proc/self/exe).
Result<std::filesystem::path> own_executable_path();
Status replace_executable(const std::filesystem::path& target, std::span<const std::uint8_t> bytes);

}  // namespace tessarin::platform
