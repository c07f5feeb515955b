// The application manifest: everything the GTK host needs to know about the application,
// compiled in. Built once at start-up on the manifest thread and immutable afterwards.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "common/rgba_image.h"
#include "manifest/embedded_assets.h"

namespace tessarin::manifest {

struct Identity {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::string description;
};

struct WindowConfig {
  std::string label;
  std::string url;  // a page of the embedded assets
  std::string title;
  int width = 0;
  int height = 0;
  int min_width = 0;
  int min_height = 0;
  bool center = false;
  bool create_at_startup = false;
  bool visible = false;
  bool focus = false;
  bool focusable = false;
  bool resizable = false;
  bool maximizable = false;
  bool minimizable = false;
  bool closable = false;
  bool decorations = false;
  bool shadow = false;
  bool host_handles_file_drop = false;
  bool fullscreen = false;
  bool maximized = false;
  bool transparent = false;
  bool always_on_top = false;
  bool always_on_bottom = false;
  bool visible_on_all_workspaces = false;
  bool content_protected = false;
  bool skip_taskbar = false;
  bool incognito = false;
  bool browser_extensions = false;
  bool zoom_hotkeys = false;
  bool javascript_disabled = false;
};

// One grant: the windows whose label matches `window_glob` get the listed permission sets.
struct PermissionGrant {
  std::string identifier;
  std::string window_glob;
  std::vector<std::string> permissions;
};

struct UpdaterSettings {
  std::vector<std::string> endpoints;  // one https URL ending in "/updates/latest.json"
  std::string pubkey;  // base64 of a two-line minisign public key; empty: updates disabled
  std::string windows_install_mode;  // "passive" (what the Windows installer is told)
};

struct BuildSettings {
  std::string dev_url;
  std::string frontend_dist;
};

struct AppManifest {
  Identity identity;
  std::vector<WindowConfig> windows;
  std::string content_security_policy;
  std::vector<std::string> host_script_hashes;
  std::vector<PermissionGrant> grants;
  UpdaterSettings updater;
  BuildSettings build;
  std::vector<std::string> bundle_icons;
  std::optional<RgbaImage> default_window_icon;
  EmbeddedAssetTable assets;

  const WindowConfig* window(std::string_view label) const;
};

// Builds the manifest from the embedded-asset table and the compiled-in values; fails only when
// a compiled-in value does not parse (the development-server URL, the version, the updater
// settings).
Result<AppManifest> build_app_manifest(const EmbeddedAssetTable& assets);

}  // namespace tessarin::manifest
