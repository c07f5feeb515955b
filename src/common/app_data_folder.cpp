/*
 * Chooses folders from environment variables alone; nothing is created or checked for existence.
 * The first variable with an absolute path wins, and an unset, empty or relative one is passed
 * over as if absent.
 */
#include "common/app_data_folder.h"

#include <cstdlib>
#include <string>

namespace tessarin {
namespace {

// The value of an environment variable when it names an absolute path.
std::optional<std::filesystem::path> absolute_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  std::filesystem::path path(value);
  // A relative base would make the folder depend on the current directory.
  if (!path.is_absolute()) return std::nullopt;
  return path;
}

}  // namespace

Result<std::filesystem::path> app_data_folder() {
  if (auto base = absolute_env("LOCALAPPDATA")) return *base / kAppDataFolderName;
  if (auto base = absolute_env("XDG_DATA_HOME")) return *base / kAppDataFolderName;
  if (auto home = absolute_env("HOME")) return *home / ".local" / "share" / kAppDataFolderName;
  return fail(std::string(kAppDataUnresolved));
}

std::filesystem::path temporary_folder() {
  if (auto dir = absolute_env("TMPDIR")) return *dir;
  return "/tmp";
}

}  // namespace tessarin
