// The updater plugin's rows of the bridge contract (common/command_row.h), run on the plugin's
// offers (updater/updater_commands.h) on a task of the shared runtime.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "common/command_row.h"
#include "common/json_value.h"
#include "common/record_fields.h"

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

CommandAnswer updater_check(UpdateOffers& offers, const CommandArgs& args);
CommandAnswer updater_download(UpdateOffers& offers, const CommandArgs& args);
CommandAnswer updater_install(UpdateOffers& offers, const CommandArgs& args);
CommandAnswer updater_download_and_install(UpdateOffers& offers, const CommandArgs& args);

inline constexpr std::array<CommandRow<UpdateOffers>, 4> kUpdaterRows{{
    {"plugin:updater|check", RunMode::kAsync, takes<>, answers<std::optional<UpdateAvailable>>,
     &updater_check},
    {"plugin:updater|download", RunMode::kAsync, takes<Arg<"rid", std::uint32_t>>, answers<void>,
     &updater_download},
    {"plugin:updater|install", RunMode::kAsync, takes<Arg<"rid", std::uint32_t>>,
     answers<RestartRequired>, &updater_install},
    {"plugin:updater|download_and_install", RunMode::kAsync, takes<Arg<"rid", std::uint32_t>>,
     answers<RestartRequired>, &updater_download_and_install},
}};

}  // namespace tessarin::updater
