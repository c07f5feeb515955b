/*
 * Builds the storage path from the first environment variable that holds an absolute path; it only
 * computes the name and creates no folder.
 */
#include "platform/host/web_data_folder.h"

#include <cstdlib>

namespace tessarin::platform {
namespace {

std::optional<std::string> absolute_env(const char* name) {
  const char* value = std::getenv(name);
  // An empty or relative value counts as unset, so the next variable is tried.
  if (value == nullptr || value[0] != '/') return std::nullopt;
  return std::string(value);
}

}  // namespace

std::optional<std::string> web_data_folder() {
  std::optional<std::string> base = absolute_env("LOCALAPPDATA");
  if (!base) base = absolute_env("XDG_DATA_HOME");
  if (!base) {
    if (auto home = absolute_env("HOME")) base = *home + "/.local/share";
  }
  if (!base) return std::nullopt;
  return *base + "/app.tessarin.desktop/webview";
}

}  // namespace tessarin::platform
