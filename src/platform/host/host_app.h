// The GTK host on GTK 3 and WebKitGTK: one window "main" hosting the web view that shows the
// embedded front end from tessarin://app/, the page's command bridge, events to the page,
// plugins and WebDriver automation. This header is free of GTK; the builder collects what
// start-up installs, `build` creates the application and its windows, and `run` runs the loop.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/app_handle.h"
#include "common/command.h"
#include "common/result.h"
#include "manifest/app_manifest.h"
#include "platform/host/host_plugin.h"
#include "platform/host/window_event.h"

namespace tessarin::platform {

class HostApp;

// Takes the one answer of an application command; called on the main thread.
using CommandResponder = std::function<void(CommandAnswer)>;
// Runs an application command; false when no command has that name (the host then answers
// "Command NAME not found").
using CommandHandler =
    std::function<bool(std::string name, CommandArgs args, CommandResponder respond)>;
using PluginFactory =
    std::function<std::unique_ptr<HostPlugin>(const manifest::AppManifest&, AppHandle&)>;
using SetupHook = std::function<Status(HostApp&)>;
using WindowListener = std::function<void(HostApp&, std::string_view label, WindowEvent&)>;

struct HostOptions {
  // Let WebKitWebDriver drive the main web view.
  bool automation = false;
};

class HostApp : public AppHandle {
 public:
  virtual const manifest::AppManifest& manifest() const = 0;
  // Runs the event loop; calls the setup hook first. Answers the exit code: the code of the
  // exit request that ended the loop, or 0 when the main window was closed.
  virtual int run() = 0;
};

class HostBuilder {
 public:
  // In registration order; each plugin is created when the application is built.
  void add_plugin(PluginFactory factory) { plugins_.push_back(std::move(factory)); }
  void set_command_handler(CommandHandler handler) { command_handler_ = std::move(handler); }
  void set_setup_hook(SetupHook hook) { setup_hook_ = std::move(hook); }
  void add_window_listener(WindowListener listener) {
    window_listeners_.push_back(std::move(listener));
  }

  // Initialises GTK and WebKit and creates the windows of the manifest. Call once, on the main
  // thread.
  Result<std::unique_ptr<HostApp>> build(manifest::AppManifest manifest,
                                         const HostOptions& options);

 private:
  std::vector<PluginFactory> plugins_;
  CommandHandler command_handler_;
  SetupHook setup_hook_;
  std::vector<WindowListener> window_listeners_;
};

}  // namespace tessarin::platform
