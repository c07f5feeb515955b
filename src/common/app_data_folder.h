// The application data folder: <base>/app.tessarin.desktop, where <base> is LOCALAPPDATA when
// it holds an absolute path, else XDG_DATA_HOME when absolute, else $HOME/.local/share.
#pragma once

#include <filesystem>
#include <optional>

#include "common/result.h"

namespace tessarin {

inline constexpr const char* kAppDataFolderName = "app.tessarin.desktop";
inline constexpr const char* kAppDataUnresolved = "could not resolve app data directory";

// The folder (not created), or "could not resolve app data directory" when no base is set.
Result<std::filesystem::path> app_data_folder();

// The operating system's temporary folder (TMPDIR when absolute, else /tmp).
std::filesystem::path temporary_folder();

}  // namespace tessarin
