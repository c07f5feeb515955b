// Where the web view keeps the page's local storage across runs: "webview" in the application
// data folder.
#pragma once

#include <optional>
#include <string>

namespace tessarin::platform {

// LOCALAPPDATA when it is an absolute path, else XDG_DATA_HOME, else $HOME/.local/share; then
// "app.tessarin.desktop/webview". nullopt when none of them is set.
std::optional<std::string> web_data_folder();

}  // namespace tessarin::platform
