#include "common/app_data_folder.h"

#include <cstdlib>

namespace tessarin {
namespace {

std::optional<std::string> env_value(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

// A value that names an absolute path.
std::optional<std::filesystem::path> absolute(const std::optional<std::string>& value) {
  if (!value.has_value() || value->empty()) return std::nullopt;
  std::filesystem::path path(*value);
  if (!path.is_absolute()) return std::nullopt;
  return path;
}

}  // namespace

AppDataEnvironment read_app_data_environment() {
  return {env_value("LOCALAPPDATA"), env_value("XDG_DATA_HOME"), env_value("HOME")};
}

Result<std::filesystem::path> app_data_dir_from(const AppDataEnvironment& env) {
  if (auto base = absolute(env.local_app_data)) return *base / kAppDataFolderName;
  if (auto base = absolute(env.xdg_data_home)) return *base / kAppDataFolderName;
  if (auto home = absolute(env.home)) return *home / ".local" / "share" / kAppDataFolderName;
  return fail(std::string(kAppDataUnresolved));
}

Result<std::filesystem::path> app_data_folder() {
  return app_data_dir_from(read_app_data_environment());
}

std::filesystem::path temporary_folder() {
  if (auto dir = absolute(env_value("TMPDIR"))) return *dir;
  return "/tmp";
}

}  // namespace tessarin
