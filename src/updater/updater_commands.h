// The commands of the page's updater plugin ("plugin:updater|<command>", updater/plugin_rows.h)
// on an UpdateService. Each runs on the shared async runtime and is answered once, on the main
// thread. A download whose signature does not verify is discarded and answered with the error.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include "common/app_handle.h"
#include "common/command.h"
#include "updater/update_service.h"

namespace tessarin::updater {

// The updates the check has offered, by rid, each with its verified download once there is one.
class UpdateOffers {
 public:
  // As for UpdateInfo: a json member's noexcept move, which the exception check cannot see into.
  // NOLINTNEXTLINE(bugprone-exception-escape)
  struct Offered {
    UpdateInfo info;
    std::optional<DownloadedUpdate> downloaded;
  };

  explicit UpdateOffers(std::unique_ptr<UpdateService> service) : service_(std::move(service)) {}

  UpdateService& service() { return *service_; }
  // Keeps `info` under a new rid and answers that rid.
  std::uint32_t offer(UpdateInfo info);
  Result<Offered> find(std::uint32_t rid);
  void keep_download(std::uint32_t rid, DownloadedUpdate downloaded);
  // An installed update is done with; its downloaded bytes are released.
  void forget(std::uint32_t rid);

 private:
  std::unique_ptr<UpdateService> service_;
  std::mutex mutex_;
  std::uint32_t next_rid_ = 1;
  std::map<std::uint32_t, Offered> offered_;
};

class UpdaterCommands {
 public:
  // `app` outlives the object and every task it starts.
  UpdaterCommands(std::unique_ptr<UpdateService> service, AppHandle& app);
  void invoke(std::string_view command, const CommandArgs& args,
              std::function<void(CommandAnswer)> respond);

 private:
  std::shared_ptr<UpdateOffers> offers_;
  AppHandle& app_;
};

}  // namespace tessarin::updater
