// The window shell on GTK 3 and WebKitGTK: one window "main" hosting the web view that shows the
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
#include "context/app_context.h"
#include "platform/webview/shell_plugin.h"

namespace tessarin::platform {

struct WindowEvent {
  enum class Kind { kCloseRequested, kFocused, kUnfocused, kDestroyed };
  Kind kind;
  // A listener of kCloseRequested sets this to keep the window open.
  bool prevent_close = false;
};

class ShellApp;

// Takes the one answer of an application command; called on the main thread.
using CommandResponder = std::function<void(CommandAnswer)>;
// Runs an application command; false when no command has that name (the shell then answers
// "Command NAME not found").
using CommandHandler =
    std::function<bool(std::string name, CommandArgs args, CommandResponder respond)>;
using PluginFactory =
    std::function<std::unique_ptr<ShellPlugin>(const context::AppContext&, AppHandle&)>;
using SetupHook = std::function<Status(ShellApp&)>;
using WindowListener = std::function<void(ShellApp&, std::string_view label, WindowEvent&)>;

struct ShellOptions {
  // Let WebKitWebDriver drive the main web view.
  bool automation = false;
};

class ShellApp : public AppHandle {
 public:
  virtual const context::AppContext& context() const = 0;
  // Runs the event loop; calls the setup hook first. Answers the exit code: the code of the
  // exit request that ended the loop, or 0 when the main window was closed.
  virtual int run() = 0;
};

class ShellBuilder {
 public:
  // In registration order; each plugin is created when the application is built.
  void add_plugin(PluginFactory factory) { plugins_.push_back(std::move(factory)); }
  void set_command_handler(CommandHandler handler) { command_handler_ = std::move(handler); }
  void set_setup_hook(SetupHook hook) { setup_hook_ = std::move(hook); }
  void add_window_listener(WindowListener listener) {
    window_listeners_.push_back(std::move(listener));
  }

  // Initialises GTK and WebKit and creates the windows of the context. Call once, on the main
  // thread.
  Result<std::unique_ptr<ShellApp>> build(context::AppContext context, const ShellOptions& options);

 private:
  std::vector<PluginFactory> plugins_;
  CommandHandler command_handler_;
  SetupHook setup_hook_;
  std::vector<WindowListener> window_listeners_;
};

}  // namespace tessarin::platform
