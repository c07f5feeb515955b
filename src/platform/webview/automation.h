// WebDriver automation (WebKitWebDriver): with --automation the web context accepts automation
// sessions, and each session is handed the main web view.
#pragma once

#include <webkit2/webkit2.h>

#include "context/app_context.h"

namespace tessarin::platform {

// `main_view` and `identity` outlive the context.
void allow_automation(WebKitWebContext* web_context, WebKitWebView* main_view,
                      const context::Identity& identity);

}  // namespace tessarin::platform
