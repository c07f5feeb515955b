/*
 * Runs the page's updater commands as background tasks over a shared table of offers. A check
 * stores the update it found under a rid, and the later commands look it up by that rid to
 * download or install it. The table's mutex is held only for each short table access, never across
 * a service call, so a slow download does not block other lookups.
 */
#include "updater/updater_commands.h"

#include "platform/runtime/async_runtime.h"
#include "updater/plugin_rows.h"

namespace tessarin::updater {

std::uint32_t UpdateOffers::offer(UpdateInfo info) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::uint32_t rid = next_rid_++;
  offered_[rid] = Offered{std::move(info), std::nullopt};
  return rid;
}

Result<UpdateOffers::Offered> UpdateOffers::find(std::uint32_t rid) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = offered_.find(rid);
  if (found == offered_.end()) return fail("unknown update: " + std::to_string(rid));
  // Returns a copy, downloaded bytes included, so the caller can work on it after the lock is
  // released.
  return found->second;
}

void UpdateOffers::keep_download(std::uint32_t rid, DownloadedUpdate downloaded) {
  std::lock_guard<std::mutex> lock(mutex_);
  offered_[rid].downloaded = std::move(downloaded);
}

void UpdateOffers::forget(std::uint32_t rid) {
  std::lock_guard<std::mutex> lock(mutex_);
  offered_.erase(rid);
}

Result<std::optional<UpdateAvailable>> updater_check(UpdateOffers& offers) {
  TESSARIN_TRY_ASSIGN(auto update, offers.service().check());
  if (!update.has_value()) return std::optional<UpdateAvailable>();
  // The fields are copied out before the move below empties the update; rid 0 is a placeholder
  // until the offer is stored.
  UpdateAvailable available{
      0, update->current_version, update->version, update->date, update->body, update->raw_json};
  available.rid = offers.offer(std::move(*update));
  return std::optional<UpdateAvailable>(std::move(available));
}

Status updater_download(UpdateOffers& offers, std::uint32_t rid) {
  TESSARIN_TRY_ASSIGN(UpdateOffers::Offered offered, offers.find(rid));
  TESSARIN_TRY_ASSIGN(DownloadedUpdate downloaded, offers.service().download(offered.info));
  offers.keep_download(rid, std::move(downloaded));
  return {};
}

Result<RestartRequired> updater_install(UpdateOffers& offers, std::uint32_t rid) {
  TESSARIN_TRY_ASSIGN(UpdateOffers::Offered offered, offers.find(rid));
  if (!offered.downloaded) return fail("update " + std::to_string(rid) + " is not downloaded");
  // A failed install returns here, before the offer is forgotten, so the same rid can be installed
  // again without another download.
  TESSARIN_TRY_VOID(offers.service().install(*offered.downloaded));
  offers.forget(rid);
  return RestartRequired{};
}

Result<RestartRequired> updater_download_and_install(UpdateOffers& offers, std::uint32_t rid) {
  TESSARIN_TRY_ASSIGN(UpdateOffers::Offered offered, offers.find(rid));
  // These bytes are not kept in the offer, so a retry after a failed install downloads again.
  TESSARIN_TRY_ASSIGN(DownloadedUpdate downloaded, offers.service().download(offered.info));
  TESSARIN_TRY_VOID(offers.service().install(downloaded));
  offers.forget(rid);
  return RestartRequired{};
}

UpdaterCommands::UpdaterCommands(std::unique_ptr<UpdateService> service, AppHandle& app)
    : offers_(std::make_shared<UpdateOffers>(std::move(service))), app_(app) {}

void UpdaterCommands::invoke(std::string_view command, const CommandArgs& args,
                             std::function<void(CommandAnswer)> respond) {
  const CommandRow<UpdateOffers>* row = nullptr;
  for (const auto& candidate : kUpdaterRows) {
    // Compares only the part after '|': "plugin:updater|check" matches the command "check".
    if (candidate.name.substr(candidate.name.find('|') + 1) == command) row = &candidate;
  }
  if (row == nullptr) return respond(fail("not supported: " + args.command));
  AppHandle* app = &app_;
  // The task shares ownership of the offers and has its own copy of the arguments, so it does not
  // depend on this object still existing; only the app is held by a plain pointer.
  platform::spawn_detached([app, offers = offers_, run = row->run, args,
                            respond = std::move(respond)]() mutable {
    // The command runs on the task, and only its answer is handed to the main thread. Holding it
    // by shared pointer lets the posted callback be copied without copying the answer.
    auto answer = std::make_shared<CommandAnswer>(run(*offers, args));
    app->post_to_main([answer, respond = std::move(respond)]() { respond(std::move(*answer)); });
  });
}

}  // namespace tessarin::updater
