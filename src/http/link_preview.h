// Link previews: the video sites' oEmbed answers first, the page's own metadata otherwise.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "http/answers.h"
#include "http/http_client.h"

namespace tessarin::http {

inline constexpr std::string_view kPreviewUserAgent = "VovezareZadeVavaviv/0.1";
inline constexpr std::string_view kPageUserAgent =
    "VovezareZadeVavaviv/0.1 (+https://tessarin.app; desktop messenger)";
inline constexpr std::string_view kPageAccept = "text/html,application/xhtml+xml;q=0.9,*/*;q=0.1";

struct PreviewClients {
  ClientSettings oembed;
  ClientSettings page;
  std::optional<std::string> oembed_base;  // tests only
};

// oEmbed: 6 s in all, 4 s to connect, at most 3 redirects. Page: 8 s, 5 s, at most 5, and
// only the first 524288 bytes are read. Both reach public destinations only.
PreviewClients preview_clients();

Result<LinkPreview> run_link_preview(std::string_view url, const PreviewClients& clients);

}  // namespace tessarin::http
