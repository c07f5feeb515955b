// The tessarin:// scheme: serves the embedded assets of the context at tessarin://app/, the
// entry page with the content-security policy (and the shell's script hashes) as a header.
#pragma once

#include <webkit2/webkit2.h>

#include <string>

#include "context/app_context.h"

namespace tessarin::platform {

struct AssetScheme {
  const context::AppContext* context = nullptr;
  std::string document_policy;  // the policy with the shell's script hashes
};

// Registers the scheme on `web_context` as secure and CORS-enabled. `scheme` outlives it.
void register_asset_scheme(WebKitWebContext* web_context, AssetScheme* scheme);

}  // namespace tessarin::platform
