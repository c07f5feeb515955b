#include "app/startup/startup.h"

#include <glib.h>

#include <cstdlib>
#include <memory>

#include "app/command_worker.h"
#include "app/dispatcher.h"
#include "app/startup/folder_claim.h"
#include "app/startup/manifest_thread.h"
#include "app/startup/setup_app.h"
#include "common/log.h"
#include "desktop_integration/main_window.h"
#include "lifecycle/graceful_shutdown.h"
#include "manifest/embedded_assets.h"
#include "platform/credentials/system_credential_store.h"
#include "platform/host/host_app.h"
#include "platform/links/system_link_opener.h"
#include "platform/media_room/livekit/livekit_client.h"
#include "platform/notifications/notification_service.h"
#include "platform/process/termination_signals.h"
#include "updater/updater.h"

namespace tessarin::app {
namespace {

[[noreturn]] void fatal(const std::string& message) {
  log_line(message);
  std::exit(EXIT_FAILURE);
}

// Everything that lives from start-up until the process ends. Created once and never released:
// asynchronous tasks may still hold references while the process exits.
struct Process {
  std::unique_ptr<platform::FolderInstance> instance;
  ManagedState state;
  std::unique_ptr<platform::CredentialStore> credentials = platform::make_system_credential_store();
  std::unique_ptr<platform::LinkOpener> links = platform::make_system_link_opener();
  PlatformServices services{*credentials, *links};
  std::unique_ptr<platform::HostApp> host;
  std::unique_ptr<CommandEnv> env;
  // The synchronous commands' thread (off the main loop, in the order sent).
  CommandWorker commands;
  LifecycleHooks hooks;
};

// A later start of the same app data folder asks for the window.
void present_main_window(Process& process, const std::string& startup_id) {
  if (!process.host) return;
  if (MainWindow* window = process.host->main_window(); window && !startup_id.empty()) {
    window->set_startup_id(startup_id);
  }
  desktop_integration::show_main_window(*process.host);
}

}  // namespace

int run(const StartupOptions& options, const LifecycleHooks& hooks) {
  // 1. The application identifier (the desktop entry is app.tessarin.desktop.desktop).
  g_set_prgname("app.tessarin.desktop");

  // One program per app data folder: a second start brings the running window forward and ends
  // here, before anything touches the store, the markers or the page's storage.
  FolderClaim claim = claim_app_data_folder_for_start();
  if (claim.exit_code) return *claim.exit_code;

  // 2. The window host's builder.
  platform::HostBuilder builder;

  // 3. Plugins: desktop notifications first, then the self-updater.
  builder.add_plugin(
      [](const manifest::AppManifest&, AppHandle& app) -> std::unique_ptr<platform::HostPlugin> {
        return platform::make_notification_service(app);
      });
  builder.add_plugin([feed_override = options.update_feed](
                         const manifest::AppManifest& manifest,
                         AppHandle& app) -> std::unique_ptr<platform::HostPlugin> {
    updater::UpdaterConfig config{manifest.updater.endpoints, manifest.updater.pubkey,
                                  manifest.identity.product_name, manifest.identity.version};
    if (feed_override) {
      config.endpoints = {feed_override->endpoint};
      config.pubkey = feed_override->pubkey;
      config.ca_file = feed_override->ca_file;
    }
    return updater::make_updater(std::move(config), app);
  });

  // 4. The managed objects: CryptoState, CallState, LifecycleState, DesktopState. Held for the
  // life of the process, past the return of this function.
  static Process* const process = new Process();
  process->hooks = hooks;
  process->instance = std::move(claim.instance);
  if (process->instance) {
    process->instance->serve_present(
        [](const std::string& startup_id) { present_main_window(*process, startup_id); });
  }
  // The signals that end a desktop program (logout, system shutdown, Ctrl+C, a closed terminal)
  // run the graceful shutdown on the event loop, after the setup hook.
  platform::route_termination_signals([](int /*signal*/) {
    if (process->host) {
      lifecycle::graceful_shutdown(process->state.lifecycle, process->state.crypto, *process->host);
    }
  });
  // Native calls join their rooms through the LiveKit client library (loaded on first use).
  process->state.calls.media =
      platform::media::make_livekit_client(platform::media::livekit_warning_log());

  // 5. The command dispatcher takes every command that is not a plugin's; the synchronous ones
  // run on the command thread, one at a time in the order sent.
  builder.set_command_handler(
      [](std::string name, CommandArgs args, platform::CommandResponder respond) {
        if (!process->env) return false;
        return route_command(process->commands, *process->env,
                             Invocation{std::move(name), std::move(args), std::move(respond)});
      });

  // 6. The setup hook.
  builder.set_setup_hook([](platform::HostApp& host) {
    return setup_app(SetupInputs{host, process->state, host.manifest(),
                                 manifest::embedded_window_icon_png(), process->hooks});
  });

  // 7. The main window's events.
  builder.add_window_listener(
      [](platform::HostApp& host, std::string_view label, platform::WindowEvent& event) {
        process->hooks.on_window_event(host, process->state, label, event);
      });

  // 8. The application manifest, built on its own thread with an 8 MiB stack.
  manifest::AppManifest manifest =
      build_manifest_or_exit([] { return run_manifest_thread(manifest::embedded_asset_table()); });

  // 9. The application.
  auto host = builder.build(std::move(manifest), platform::HostOptions{options.automation});
  if (!host.ok()) fatal("error while running Tessarin: " + host.error());
  process->host = std::move(host.value());
  process->env =
      std::make_unique<CommandEnv>(CommandEnv{process->state, *process->host, process->services});

  // 10. The event loop; its exit code is the process's.
  return process->host->run();
}

}  // namespace tessarin::app
