#include "common/app_data_folder.h"

#include <cstdlib>

namespace tessarin {
namespace {

std::optional<std::string> env_value(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

bool usable(const std::optional<std::string>& value) {
  return value.has_value() && !value->empty() && std::filesystem::path(*value).is_absolute();
}

}  // namespace

AppDataEnvironment read_app_data_environment() {
  return {env_value("LOCALAPPDATA"), env_value("XDG_DATA_HOME"), env_value("HOME")};
}

Result<std::filesystem::path> app_data_dir_from(const AppDataEnvironment& env) {
  std::filesystem::path base;
  if (usable(env.local_app_data)) {
    base = *env.local_app_data;
  } else if (usable(env.xdg_data_home)) {
    base = *env.xdg_data_home;
  } else if (usable(env.home)) {
    base = std::filesystem::path(*env.home) / ".local" / "share";
  } else {
    return fail(kAppDataUnresolved);
  }
  return base / kAppDataFolderName;
}

Result<std::filesystem::path> resolve_app_data_dir() {
  return app_data_dir_from(read_app_data_environment());
}

}  // namespace tessarin
