/*
 * Assembles the application's fixed configuration into one AppContext: identity, main window,
 * security policy, script hashes, permissions, updater, build settings, icons and assets. Small
 * helpers supply the constant parts, and build_app_context() joins them with the caller's asset
 * table. The version, update endpoint, update key and dev URL are checked along the way, and the
 * first failed check ends the build with its error, so a caller gets no half-filled context.
 */
#include "context/app_context.h"

#include "context/build_settings.h"
#include "context/content_security_policy.h"
#include "context/permissions.h"
#include "context/settings_check.h"

namespace tessarin::context {
namespace {

Identity identity() {
  return Identity{
      .product_name = "Tessarin",
      .version = "0.1.0",
      .identifier = "app.tessarin.desktop",
      .description = "Tessarin \u2014 private desktop messenger",
  };
}

WindowConfig main_window() {
  return WindowConfig{
      .label = "main",
      .url = "index.html",
      .title = "Tessarin",
      .width = 1100,
      .height = 720,
      .min_width = 800,
      .min_height = 520,
      .center = true,
      .create_at_startup = true,
      .visible = true,
      .focus = true,
      .focusable = true,
      .resizable = true,
      .maximizable = true,
      .minimizable = true,
      .closable = true,
      .decorations = true,
      .shadow = true,
      .shell_handles_file_drop = true,
  };
}

std::vector<std::string> bundle_icons() {
  return {"icons/32x32.png", "icons/64x64.png", "icons/128x128.png", "icons/128x128@2x.png",
          "icons/icon.png",  "icons/icon.icns", "icons/icon.ico"};
}

// Gives no image when the pixel data does not fit the square size; the build carries on without an
// icon.
std::optional<RgbaImage> default_window_icon() {
  auto pixels = default_window_icon_rgba();
  RgbaImage image{kDefaultWindowIconSize, kDefaultWindowIconSize, {pixels.begin(), pixels.end()}};
  if (!image.well_formed()) return std::nullopt;
  return image;
}

}  // namespace

// Exact, case-sensitive match; the first window with the label wins, and an unknown label gives
// null. The pointer refers into `windows`, so it dangles once that vector reallocates or the
// context is destroyed.
const WindowConfig* AppContext::window(std::string_view label) const {
  for (const WindowConfig& config : windows) {
    if (config.label == label) return &config;
  }
  return nullptr;
}

Result<AppContext> build_app_context(const EmbeddedAssetTable& assets) {
  AppContext context;
  context.identity = identity();
  TRY_VOID(check_semantic_version(context.identity.version));
  context.windows.push_back(main_window());
  context.content_security_policy = content_security_policy();
  for (const ShellScript& script : assets.shell_scripts) {
    context.shell_script_hashes.emplace_back(script.hash_source);
  }
  // The glob repeats the label set in main_window(); renaming the window means changing both.
  context.grants.push_back(PermissionGrant{
      .identifier = "default",
      .window_glob = "main",
      .permissions = main_window_permissions(),
  });
  context.updater = UpdaterSettings{
      .endpoints = {build_settings::kUpdateEndpoint},
      .pubkey = build_settings::kUpdatePubkey,
      .windows_install_mode = "passive",
  };
  // front() is valid because the list was given one endpoint just above.
  TRY_VOID(check_update_endpoint(context.updater.endpoints.front()));
  TRY_VOID(check_update_pubkey(context.updater.pubkey));
  context.build = BuildSettings{.dev_url = "http://localhost:1420", .frontend_dist = "../dist"};
  TRY_VOID(check_dev_url(context.build.dev_url));
  context.bundle_icons = bundle_icons();
  context.default_window_icon = default_window_icon();
  context.assets = assets;
  return context;
}

}  // namespace tessarin::context
