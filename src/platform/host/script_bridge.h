// The page's command bridge: the user scripts that define window.__TESSARIN__ in our own top
// frame, and the script-message handler that answers each invocation exactly once, routing
// plugin commands (after the permission check) to their plugin and every other command to the
// application's command handler.
#pragma once

#include <webkit2/webkit2.h>

#include <string>
#include <string_view>
#include <vector>

#include "common/secure_bytes.h"
#include "manifest/app_manifest.h"
#include "platform/host/host_app.h"
#include "platform/host/host_plugin.h"

namespace tessarin::platform {

class ScriptBridge {
 public:
  ScriptBridge(const manifest::AppManifest& manifest, SecureString secret, CommandHandler handler,
               std::vector<HostPlugin*> plugins, std::string window_label);

  // Adds the user scripts and the message handler to `manager`. Fails when the manifest lacks
  // one of the host's scripts.
  Status attach(WebKitUserContentManager* manager);

  // Routes one checked invocation; `respond` is called exactly once.
  void route(const std::string& name, CommandArgs args, const CommandResponder& respond);

 private:
  static gboolean on_message(WebKitUserContentManager* manager, JSCValue* value,
                             WebKitScriptMessageReply* reply, gpointer self);

  const manifest::AppManifest& manifest_;
  SecureString secret_;
  CommandHandler handler_;
  std::vector<HostPlugin*> plugins_;
  std::string window_label_;
};

}  // namespace tessarin::platform
