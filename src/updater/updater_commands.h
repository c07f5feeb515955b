// The commands of the page's updater plugin ("plugin:updater|<command>") on an UpdateService.
// Each runs on the shared async runtime and is answered once, on the main thread:
//   check {}                      -> null (nothing newer), or {"rid", "currentVersion",
//                                    "version", "date", "body", "rawJson"}
//   download {rid}                -> null; the verified download is kept under the rid
//   install {rid}                 -> {"restartRequired": true} after a download of that rid
//   download_and_install {rid}    -> {"restartRequired": true}
// A download whose signature does not verify is discarded and answered with the error.
#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "common/app_handle.h"
#include "common/command.h"
#include "updater/update_service.h"

namespace tessarin::updater {

class UpdaterCommands {
 public:
  // `app` outlives the object and every task it starts.
  UpdaterCommands(std::unique_ptr<UpdateService> service, AppHandle& app);
  void invoke(std::string_view command, const CommandArgs& args,
              std::function<void(CommandAnswer)> respond);

 private:
  struct State;
  std::shared_ptr<State> state_;
  AppHandle& app_;
};

}  // namespace tessarin::updater
