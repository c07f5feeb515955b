// The self-updater as the page's updater plugin uses it: check the feed, download and verify an
// update, install it. Linux install replaces the program's own executable atomically; the new
// version runs after a restart. Every operation blocks on the network or the disk, so callers
// run them off the main thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/json_value.h"
#include "common/result.h"

namespace tessarin::updater {

struct UpdaterSettings {
  // The feed: an https address whose path ends in "/updates/latest.json".
  std::string endpoint;
  // The minisign public key file in standard base64 (152 characters, down to 132 for a key id
  // that begins with zeros: the file's comment writes the id without them).
  std::string pubkey;
  std::string current_version;
  // The feed's key for this build's downloads.
  std::string platform_key = "linux-x86_64";
  // Where an update is installed; by default the running program's own file.
  std::optional<std::filesystem::path> install_target;
  // Tests only: trust this certificate authority file instead of the system's.
  std::optional<std::filesystem::path> ca_file;
};

// An update offered by the feed, newer than the running version.
// The exception check flags any record with a json member: the implicit members only reach
// nlohmann::json's own noexcept move and destructor, which the check cannot see through.
// NOLINTNEXTLINE(bugprone-exception-escape)
struct UpdateInfo {
  std::string current_version;
  std::string version;
  std::optional<std::string> date;  // the feed's pub_date
  std::optional<std::string> body;  // the feed's release notes
  std::string download_url;
  std::string signature;  // base64 of the minisign signature file
  json::Ordered raw_json;
};

// Downloaded bytes whose signature verified.
struct DownloadedUpdate {
  UpdateInfo info;
  std::vector<std::uint8_t> bytes;
};

struct InstallOutcome {
  std::filesystem::path installed_to;
  bool restart_required = true;
};

class UpdateService {
 public:
  virtual ~UpdateService() = default;
  // The update, or nullopt when the feed offers nothing newer (or answers 204).
  virtual Result<std::optional<UpdateInfo>> check() = 0;
  // Downloads and verifies; a download whose signature fails is discarded and reported.
  virtual Result<DownloadedUpdate> download(const UpdateInfo& update) = 0;
  // Verifies again, then replaces the target atomically; nothing changes on failure.
  virtual Result<InstallOutcome> install(const DownloadedUpdate& update) = 0;
  virtual Result<InstallOutcome> download_and_install(const UpdateInfo& update) = 0;
};

// A settings error (endpoint or key) is answered by every operation, not here.
std::unique_ptr<UpdateService> make_update_service(UpdaterSettings settings);

// {"currentVersion", "version", "date", "body", "rawJson"}: the update as the page reads it.
json::Ordered update_metadata_json(const UpdateInfo& update);

}  // namespace tessarin::updater
