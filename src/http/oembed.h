// The oEmbed services of the two video sites that link previews ask first.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "url/parsed_url.h"

namespace tessarin::http {

enum class OembedProvider { kYouTube, kVimeo };

// The service a URL's host belongs to: the host lower-cased, one leading "www." removed,
// then compared exactly with each service's hosts.
std::optional<OembedProvider> oembed_provider(const url::ParsedUrl& url);

// The service's oEmbed request for a URL. `base_override` (tests only) stands in for the
// service's scheme, host and port.
std::string oembed_request_url(OembedProvider provider, const url::ParsedUrl& url,
                               const std::optional<std::string>& base_override);

struct OembedPreview {
  std::optional<std::string> title;
  std::optional<std::string> description;
  std::optional<std::string> image_url;
  std::optional<std::string> site_name;
};

// The preview fields of an oEmbed answer body, or nullopt when it is not JSON.
std::optional<OembedPreview> read_oembed_answer(std::string_view body_text);

}  // namespace tessarin::http
