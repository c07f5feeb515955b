// The front-end build and the host's own scripts, compiled into the program at build time by
// tessarin_embed_assets (see generator/). Every asset is a brotli stream; images are stored in
// uncompressed meta-blocks.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace tessarin::manifest {

struct EmbeddedAsset {
  std::string_view path;                 // "/index.html", "/assets/index-<hash>.js", ...
  std::span<const std::uint8_t> brotli;  // the stored bytes
};

// A script the host injects into the page, with the content-security-policy source
// expression of its SHA-256 digest ("'sha256-" + base64 + "'").
struct HostScript {
  std::string_view name;
  std::string_view source;
  std::string_view hash_source;
};

struct EmbeddedAssetTable {
  std::span<const EmbeddedAsset> assets;     // sorted by path
  std::span<const HostScript> host_scripts;  // in injection order
  // Hashes of the entry page's own inline scripts: none.
  std::span<const std::string_view> entry_page_script_hashes;
};

// The table generated from this build's front end.
const EmbeddedAssetTable& embedded_asset_table();

// The 128 x 128 application icon as a PNG file (the window icon's fallback).
std::span<const std::uint8_t> embedded_window_icon_png();

// The 32 x 32 default window icon, already decoded to RGBA (4,096 bytes).
std::span<const std::uint8_t> default_window_icon_rgba();
inline constexpr std::uint32_t kDefaultWindowIconSize = 32;

}  // namespace tessarin::manifest
