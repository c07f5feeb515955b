// The self-updater as the page reaches it: the host plugin "updater", whose commands the page
// calls as "plugin:updater|check", "|download", "|install" and "|download_and_install"
// against the feed and the verification key of the application manifest.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/app_handle.h"
#include "platform/host/host_plugin.h"

namespace tessarin::updater {

struct UpdaterConfig {
  std::vector<std::string> endpoints;  // the update feed's URLs
  std::string pubkey;                  // base64 of the minisign public key; empty: disabled
  std::string product_name;
  std::string current_version;
  // Tests only: trust this certificate authority file instead of the system's.
  std::optional<std::filesystem::path> ca_file;
};

class Updater : public platform::HostPlugin {
 public:
  static constexpr std::string_view kPluginName = "updater";
  std::string_view name() const final { return kPluginName; }
};

// `app` outlives the updater.
std::unique_ptr<Updater> make_updater(UpdaterConfig config, AppHandle& app);

}  // namespace tessarin::updater
