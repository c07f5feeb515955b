// Where the LiveKit client library may be loaded from: only the program's own installation,
// and only files that no other user can replace.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace tessarin::platform::media::ffi {

inline constexpr std::string_view kLibraryFileName = "liblivekit_ffi.so";

// The places to try, in order, for a program whose file lies in `program_folder` (links
// resolved): beside the program, then lib/tessarin of its prefix (<prefix>/bin/program finds
// <prefix>/lib/tessarin/). The build mirrors that layout, so a program run from its build folder
// finds the build's copy and a copied program never does.
std::vector<std::filesystem::path> library_candidates(const std::filesystem::path& program_folder);

// The folder of the running program's file, links resolved; empty when it cannot be read.
std::filesystem::path running_program_folder();

// The candidate with its links resolved when it is a regular file that only `user` or root can
// change, through every folder from the root down (a folder others may write to counts only with
// its sticky bit and root as its owner, as /tmp). Fails with the reason otherwise; "not found"
// when nothing is there.
Result<std::filesystem::path> trusted_library_file(const std::filesystem::path& candidate,
                                                   uid_t user);

}  // namespace tessarin::platform::media::ffi
