// The updater settings of this build, from the build settings TESSARIN_UPDATE_ENDPOINT and
// TESSARIN_UPDATE_PUBKEY.
#include "platform/updater/updater.h"

namespace tessarin::platform {

UpdaterSettings build_updater_settings(std::string current_version) {
  UpdaterSettings settings;
  settings.endpoint = TESSARIN_UPDATE_ENDPOINT;
  settings.pubkey = TESSARIN_UPDATE_PUBKEY;
  settings.current_version = std::move(current_version);
  return settings;
}

}  // namespace tessarin::platform
