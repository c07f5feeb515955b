// Placeholder until the self-updater lands: every command answers
// "not implemented: plugin:updater|<command>".
#include "platform/updater/updater.h"

namespace tessarin::platform {
namespace {

class StubUpdater final : public Updater {
 public:
  void invoke(std::string_view /*command*/, const CommandArgs& args,
              PluginResponder respond) override {
    respond(fail("not implemented: " + args.command));
  }
};

}  // namespace

std::unique_ptr<Updater> make_updater(UpdaterConfig /*config*/, AppHandle& /*app*/) {
  return std::make_unique<StubUpdater>();
}

}  // namespace tessarin::platform
