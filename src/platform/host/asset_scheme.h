// The tessarin:// scheme: serves the embedded assets of the manifest at tessarin://app/, the
// entry page with the content-security policy (and the host's script hashes) as a header.
#pragma once

#include <webkit2/webkit2.h>

#include <string>

#include "manifest/app_manifest.h"

namespace tessarin::platform {

struct AssetScheme {
  const manifest::AppManifest* manifest = nullptr;
  std::string document_policy;  // the policy with the host's script hashes
};

// Registers the scheme on `web_context` as secure and CORS-enabled. `scheme` outlives it.
void register_asset_scheme(WebKitWebContext* web_context, AssetScheme* scheme);

}  // namespace tessarin::platform
