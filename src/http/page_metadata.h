// The page metadata of link previews, read by a plain text scan of the page (not an HTML
// parser): meta tags matched by attribute and key, the title element, character references
// (html_references.h) and the white-space cleaning of preview texts.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "http/html_references.h"
#include "url/parsed_url.h"

namespace tessarin::http {

inline constexpr std::size_t kScanWindow = 524288;

// The content of the first meta tag whose attribute `attribute` has the value `key` (both
// matched without regard to ASCII case) and whose content is not blank.
std::optional<std::string> find_meta_content(std::string_view text, std::string_view attribute,
                                             std::string_view key);

// The text of the first title element, trimmed; nullopt when there is none or it is blank.
// Its end tag is "</title" and ">", with any ASCII white space between them.
std::optional<std::string> find_title_element(std::string_view text);

// White-space runs collapsed to single spaces, ends trimmed, and at most `max` characters
// (the last one "…" when cut).
std::string clean_preview_text(std::string_view text, std::size_t max);

// clean_preview_text over decode_html_entities of `raw`, in one pass that stops reading where
// the cut falls.
std::string decoded_preview_text(std::string_view raw, ReferencePlace place, std::size_t max);

struct PageMetadata {
  std::optional<std::string> title;
  std::optional<std::string> description;
  std::optional<std::string> image_url;
  std::optional<std::string> site_name;  // from the page only; the caller falls back to the host
};

// The metadata of a page text (valid UTF-8), with image addresses resolved against `page_url`.
PageMetadata read_page_metadata(std::string_view text, const url::ParsedUrl& page_url);

}  // namespace tessarin::http
