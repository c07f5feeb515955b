// The updater plugin of the GTK host: the feed and key of the application manifest, the
// download verified against that key, and the program's own file replaced on install.
#include "updater/updater.h"
#include "updater/updater_commands.h"

namespace tessarin::updater {
namespace {

class FeedUpdaterPlugin final : public Updater {
 public:
  FeedUpdaterPlugin(std::unique_ptr<UpdateService> service, AppHandle& app)
      : commands_(std::move(service), app) {}
  void invoke(std::string_view command, const CommandArgs& args,
              platform::PluginResponder respond) override {
    commands_.invoke(command, args, std::move(respond));
  }

 private:
  UpdaterCommands commands_;
};

}  // namespace

std::unique_ptr<Updater> make_updater(UpdaterConfig config, AppHandle& app) {
  UpdaterSettings settings;
  // The manifest carries one endpoint; with none the settings check reports the empty address.
  if (!config.endpoints.empty()) settings.endpoint = config.endpoints.front();
  settings.pubkey = config.pubkey;
  settings.current_version = config.current_version;
  settings.ca_file = std::move(config.ca_file);
  return std::make_unique<FeedUpdaterPlugin>(make_update_service(std::move(settings)), app);
}

}  // namespace tessarin::updater
