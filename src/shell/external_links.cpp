/*
 * Parses the URL as HTTP first and opens the parser's serialization, so the raw input never
 * reaches the opener.
 */
#include "shell/external_links.h"

#include "url/url_parser.h"

namespace tessarin::shell {

Status open_external_url_checked(platform::LinkOpener& links, std::string_view url) {
  TRY_ASSIGN(auto parsed, http::parse_http_url(url));
  Status opened = links.open(parsed.serialization());
  if (!opened.ok()) return fail("open url: " + opened.error());
  return {};
}

}  // namespace tessarin::shell
