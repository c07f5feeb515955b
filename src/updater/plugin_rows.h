// The updater plugin's rows of the bridge contract (common/command_row.h), run on the plugin's
// offers (updater/updater_commands.h) on a task of the shared runtime.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "common/command_binding.h"
#include "common/command_row.h"
#include "common/json_value.h"
#include "common/record_fields.h"
#include "common/result.h"

namespace tessarin::updater {

// A newer version than the running one, offered under `rid` until it is installed.
struct UpdateAvailable {
  std::uint32_t rid = 0;
  std::string current_version;
  std::string version;
  std::optional<std::string> date;  // the feed's pub_date
  std::optional<std::string> body;  // the feed's release notes
  json::Ordered raw_json;           // the feed's entry as it was
  TESSARIN_RECORD_FIELDS(UpdateAvailable, (rid, "rid"), (current_version, "currentVersion"),
                         (version, "version"), (date, "date"), (body, "body"),
                         (raw_json, "rawJson"));
};

struct RestartRequired {
  bool restart_required = true;
  TESSARIN_RECORD_FIELDS(RestartRequired, (restart_required, "restartRequired"));
};

class UpdateOffers;

// The newest update, offered under a new rid; nullopt when the running version is the newest.
Result<std::optional<UpdateAvailable>> updater_check(UpdateOffers& offers);
// Downloads and verifies the offered update and keeps it for the install.
Status updater_download(UpdateOffers& offers, std::uint32_t rid);
// Installs the downloaded update; the offer is done with.
Result<RestartRequired> updater_install(UpdateOffers& offers, std::uint32_t rid);
Result<RestartRequired> updater_download_and_install(UpdateOffers& offers, std::uint32_t rid);

// The rows run on the plugin's offers themselves.
inline UpdateOffers& plugin_offers(UpdateOffers& offers) {
  return offers;
}

using Rid = Arg<"rid", std::uint32_t>;

inline constexpr std::array<CommandRow<UpdateOffers>, 4> kUpdaterRows{
    bound<UpdateOffers, &plugin_offers, &updater_check>("plugin:updater|check", RunMode::kAsync),
    bound<UpdateOffers, &plugin_offers, &updater_download, Rid>("plugin:updater|download",
                                                                RunMode::kAsync),
    bound<UpdateOffers, &plugin_offers, &updater_install, Rid>("plugin:updater|install",
                                                               RunMode::kAsync),
    bound<UpdateOffers, &plugin_offers, &updater_download_and_install, Rid>(
        "plugin:updater|download_and_install", RunMode::kAsync),
};

}  // namespace tessarin::updater
