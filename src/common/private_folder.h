// Folders of the program's own data: created readable, writable and enterable by their owner
// alone (0700), so that another local user cannot list who the person talks to or when.
#pragma once

#include <filesystem>
#include <system_error>

namespace tessarin {

// Creates `folder` and every missing folder above it, each new one 0700. Folders that already
// exist are left as they are. Fails like std::filesystem::create_directories: "Not a directory"
// where a plain file stands on the way, otherwise the operating system's error.
std::error_code create_private_folders(const std::filesystem::path& folder);

// Creates `folder` alone (its parent must exist), 0700. Answers false, without an error, when
// the name is already taken.
bool create_private_folder(const std::filesystem::path& folder, std::error_code& ec);

// Takes the rights of group and others off `folder` when it is a folder of this user's (not a
// link); anything else is left alone.
std::error_code restrict_own_folder(const std::filesystem::path& folder);

}  // namespace tessarin
