// WebDriver automation (WebKitWebDriver): with --automation the web context accepts automation
// sessions, and each session is handed the main web view.
#pragma once

#include <webkit2/webkit2.h>

#include "manifest/app_manifest.h"

namespace tessarin::platform {

// `main_view` and `identity` outlive the manifest.
void allow_automation(WebKitWebContext* web_context, WebKitWebView* main_view,
                      const manifest::Identity& identity);

}  // namespace tessarin::platform
