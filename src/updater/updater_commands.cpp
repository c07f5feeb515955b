#include "updater/updater_commands.h"

#include <map>
#include <mutex>
#include <optional>

#include "platform/runtime/async_runtime.h"

namespace tessarin::updater {

struct UpdaterCommands::State {
  // As for UpdateInfo: a json member's noexcept move, which the exception check cannot see into.
  // NOLINTNEXTLINE(bugprone-exception-escape)
  struct Offered {
    UpdateInfo info;
    std::optional<DownloadedUpdate> downloaded;
  };

  explicit State(std::unique_ptr<UpdateService> updates) : service(std::move(updates)) {}

  Result<Offered> find(std::uint32_t rid) {
    std::lock_guard<std::mutex> lock(mutex);
    auto found = offered.find(rid);
    if (found == offered.end()) return fail("unknown update: " + std::to_string(rid));
    return found->second;
  }

  // An installed update is done with; its downloaded bytes are released.
  void forget(std::uint32_t rid) {
    std::lock_guard<std::mutex> lock(mutex);
    offered.erase(rid);
  }

  std::unique_ptr<UpdateService> service;
  std::mutex mutex;
  std::uint32_t next_rid = 1;
  std::map<std::uint32_t, Offered> offered;
};

namespace {

json::Ordered restart_required() {
  json::Ordered answer = json::Ordered::object();
  answer["restartRequired"] = true;
  return answer;
}

}  // namespace

UpdaterCommands::UpdaterCommands(std::unique_ptr<UpdateService> service, AppHandle& app)
    : state_(std::make_shared<State>(std::move(service))), app_(app) {}

void UpdaterCommands::invoke(std::string_view command, const CommandArgs& args,
                             std::function<void(CommandAnswer)> respond) {
  std::function<CommandAnswer()> work;
  std::shared_ptr<State> state = state_;
  if (command == "check") {
    work = [state]() -> CommandAnswer {
      TESSARIN_TRY_ASSIGN(auto update, state->service->check());
      if (!update.has_value()) return answer_null();
      const json::Ordered metadata = update_metadata_json(*update);
      std::lock_guard<std::mutex> lock(state->mutex);
      std::uint32_t rid = state->next_rid++;
      state->offered[rid] = State::Offered{*update, std::nullopt};
      json::Ordered answer = json::Ordered::object();
      answer["rid"] = rid;
      for (auto it = metadata.cbegin(); it != metadata.cend(); ++it) answer[it.key()] = it.value();
      return answer;
    };
  } else if (command == "download" || command == "install" || command == "download_and_install") {
    auto rid = read_arg<std::uint32_t>(args, "rid");
    if (!rid.ok()) return respond(fail(rid.error()));
    std::string name(command);
    work = [state, name, id = *rid]() -> CommandAnswer {
      TESSARIN_TRY_ASSIGN(State::Offered offered, state->find(id));
      if (name == "install") {
        if (!offered.downloaded) return fail("update " + std::to_string(id) + " is not downloaded");
        TESSARIN_TRY_VOID(state->service->install(*offered.downloaded));
        state->forget(id);
        return restart_required();
      }
      TESSARIN_TRY_ASSIGN(DownloadedUpdate downloaded, state->service->download(offered.info));
      if (name == "download") {
        std::lock_guard<std::mutex> lock(state->mutex);
        state->offered[id].downloaded = std::move(downloaded);
        return answer_null();
      }
      TESSARIN_TRY_VOID(state->service->install(downloaded));
      state->forget(id);
      return restart_required();
    };
  } else {
    return respond(fail("not supported: " + args.command));
  }
  AppHandle* app = &app_;
  platform::spawn_detached([app, work = std::move(work), respond = std::move(respond)]() mutable {
    auto answer = std::make_shared<CommandAnswer>(work());
    app->post_to_main([answer, respond = std::move(respond)]() { respond(std::move(*answer)); });
  });
}

}  // namespace tessarin::updater
