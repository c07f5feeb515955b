/*
 * Assembles the compiled-in description of the application into one value and validates the parts
 * that have a fixed syntax. The small helpers supply fixed pieces, while build_app_manifest adds
 * the asset table, the script hashes and the permission grant. Each check runs right after its
 * value is set, and the first failure ends the build, so a caller gets either a complete manifest
 * or an error.
 */
#include "manifest/app_manifest.h"

#include "manifest/build_settings.h"
#include "manifest/content_security_policy.h"
#include "manifest/permissions.h"
#include "manifest/settings_check.h"

namespace tessarin::manifest {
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
  // Options not named here keep their false defaults from WindowConfig, among them fullscreen,
  // transparent and incognito. Designated initializers must follow the declaration order of the
  // struct.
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
      .host_handles_file_drop = true,
  };
}

std::vector<std::string> bundle_icons() {
  return {"icons/32x32.png", "icons/64x64.png", "icons/128x128.png", "icons/128x128@2x.png",
          "icons/icon.png",  "icons/icon.icns", "icons/icon.ico"};
}

std::optional<RgbaImage> default_window_icon() {
  auto pixels = default_window_icon_rgba();
  RgbaImage image{kDefaultWindowIconSize, kDefaultWindowIconSize, {pixels.begin(), pixels.end()}};
  // An image that fails its own consistency check becomes an absent icon rather than an error, so
  // it does not stop the manifest from being built.
  if (!image.well_formed()) return std::nullopt;
  return image;
}

}  // namespace

// The pointer refers to an element of `windows`, so it must not outlive the manifest or a change
// to that vector. An unknown label gives nullptr.
const WindowConfig* AppManifest::window(std::string_view label) const {
  for (const WindowConfig& config : windows) {
    if (config.label == label) return &config;
  }
  return nullptr;
}

Result<AppManifest> build_app_manifest(const EmbeddedAssetTable& assets) {
  AppManifest manifest;
  manifest.identity = identity();
  TESSARIN_TRY_VOID(check_semantic_version(manifest.identity.version));
  manifest.windows.push_back(main_window());
  manifest.content_security_policy = content_security_policy();
  for (const HostScript& script : assets.host_scripts) {
    manifest.host_script_hashes.emplace_back(script.hash_source);
  }
  // The glob has no wildcard, so the grant reaches only the label "main" that main_window() sets.
  // Renaming the window means changing both.
  manifest.grants.push_back(PermissionGrant{
      .identifier = "default",
      .window_glob = "main",
      .permissions = main_window_permissions(),
  });
  manifest.updater = UpdaterSettings{
      .endpoints = {build_settings::kUpdateEndpoint},
      .pubkey = build_settings::kUpdatePubkey,
      .windows_install_mode = "passive",
  };
  TESSARIN_TRY_VOID(check_update_endpoint(manifest.updater.endpoints.front()));
  TESSARIN_TRY_VOID(check_update_pubkey(manifest.updater.pubkey));
  manifest.build = BuildSettings{.dev_url = "http://localhost:1420", .frontend_dist = "../dist"};
  TESSARIN_TRY_VOID(check_dev_url(manifest.build.dev_url));
  manifest.bundle_icons = bundle_icons();
  manifest.default_window_icon = default_window_icon();
  // Copies only the spans; the asset bytes stay where the table points and must outlive the
  // manifest.
  manifest.assets = assets;
  return manifest;
}

}  // namespace tessarin::manifest
