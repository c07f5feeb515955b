// Where the web view may go. The page lives at tessarin://app/; the main frame never leaves it
// (links open in the system browser through open_external_url), new windows are never opened,
// and sub-frames may load what the content-security policy lets them frame.
#pragma once

#include <string_view>

namespace tessarin::platform {

inline constexpr std::string_view kAppOrigin = "tessarin://app";
inline constexpr std::string_view kEntryUrl = "tessarin://app/index.html";

// A URI of our own origin ("tessarin://app/...").
bool is_app_uri(std::string_view uri);

// A navigation request of any frame: our own pages, http(s) (embeds in sub-frames; the main
// frame is held by `main_frame_response_allowed`) and about:blank / about:srcdoc for empty
// sub-frames. Everything else (file:, data:, javascript:, other schemes) is refused.
bool navigation_allowed(std::string_view uri);

// The response of the main frame's main resource: only our own origin.
bool main_frame_response_allowed(std::string_view uri);

}  // namespace tessarin::platform
