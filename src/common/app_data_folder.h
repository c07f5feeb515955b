// The application data folder: <base>/app.tessarin.desktop, where <base> is LOCALAPPDATA when
// it holds an absolute path, else XDG_DATA_HOME when absolute, else $HOME/.local/share (HOME
// absolute). Empty and relative values are ignored rather than taken relative to the working
// directory. The folder is neither created nor checked here.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "common/result.h"

namespace tessarin {

inline constexpr const char* kAppDataFolderName = "app.tessarin.desktop";
inline constexpr const char* kAppDataUnresolved = "could not resolve app data directory";

// The variables as read from the environment; nullopt for an unset variable.
struct AppDataEnvironment {
  std::optional<std::string> local_app_data;
  std::optional<std::string> xdg_data_home;
  std::optional<std::string> home;
};

AppDataEnvironment read_app_data_environment();
Result<std::filesystem::path> app_data_dir_from(const AppDataEnvironment& env);

// The folder (not created), or "could not resolve app data directory" when no base is set.
Result<std::filesystem::path> app_data_folder();
// The same; the name the lifecycle code uses.
inline Result<std::filesystem::path> resolve_app_data_dir() {
  return app_data_folder();
}

// The operating system's temporary folder (TMPDIR when absolute, else /tmp).
std::filesystem::path temporary_folder();

}  // namespace tessarin
