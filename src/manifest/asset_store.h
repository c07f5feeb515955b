// Looking up and unpacking the embedded assets.
#pragma once

#include <string>
#include <string_view>

#include "common/result.h"
#include "manifest/embedded_assets.h"

namespace tessarin::manifest {

struct ServedAsset {
  std::string bytes;
  std::string content_type;
};

// The asset at exactly `path` ("/index.html"), or nullptr.
const EmbeddedAsset* find_asset(const EmbeddedAssetTable& table, std::string_view path);

// Decompresses one brotli stream; fails on a truncated or corrupt stream or trailing bytes.
Result<std::string> brotli_decompress(std::span<const std::uint8_t> stream);

// The content type that suits the path's extension.
std::string_view content_type_for(std::string_view path);

// Finds and unpacks the asset at `path`; "not found" when the table has none.
Result<ServedAsset> load_asset(const EmbeddedAssetTable& table, std::string_view path);

}  // namespace tessarin::manifest
