// Opening a web link in the default browser: only after the shared URL check accepted it, in
// the checked URL's serialised form, handed over as one argument that no command interpreter
// parses.
#pragma once

#include <string_view>

#include "common/result.h"
#include "platform/links/link_opener.h"

namespace tessarin::desktop_integration {

// Errors: the URL check's ("invalid url: ...", "scheme not allowed: ...") or "open url: " +
// the system's text.
Status open_external_url_checked(platform::LinkOpener& links, std::string_view url);

}  // namespace tessarin::desktop_integration
