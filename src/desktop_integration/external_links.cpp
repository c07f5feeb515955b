/*
 * Opens a URL through the platform's opener once parse_http_url has accepted it.
 */
#include "desktop_integration/external_links.h"

#include "url/url_parser.h"

namespace tessarin::desktop_integration {

Status open_external_url_checked(platform::LinkOpener& links, std::string_view url) {
  TESSARIN_TRY_ASSIGN(auto parsed, url::parse_http_url(url));
  // Opening the serialisation keeps the checked URL and the opened one identical.
  Status opened = links.open(parsed.serialization());
  if (!opened.ok()) return fail("open url: " + opened.error());
  return {};
}

}  // namespace tessarin::desktop_integration
