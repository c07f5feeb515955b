// The update feed (latest.json): {"version", "notes", "pub_date", "platforms": {KEY: {"url",
// "signature"}}}, or the single-download form with "url" and "signature" at the top level.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "updater/update_service.h"

namespace tessarin::updater {

// The update when the feed's version is newer than `current_version`, else nullopt.
Result<std::optional<UpdateInfo>> read_update_feed(std::string_view text,
                                                   const std::string& current_version,
                                                   const std::string& platform_key);

}  // namespace tessarin::updater
