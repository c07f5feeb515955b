#include "http/page_metadata.h"

#include "http/html_references.h"
#include "http/http_text.h"
#include "url/url_parser.h"
#include "url/utf8_text.h"

namespace tessarin::http {

using url::is_unicode_white_space;
using url::next_code_point;
using url::parse_url;
using url::ParsedUrl;
using url::trim_unicode_white_space;

namespace {

// The quoted content value of one tag, tried with double quotes first.
std::optional<std::string_view> content_value(std::string_view tag, std::string_view lower_tag) {
  for (const char quote : {'"', '\''}) {
    const std::string opener = std::string("content=") + quote;
    const std::size_t at = lower_tag.find(opener);
    if (at == std::string_view::npos) continue;
    const std::size_t begin = at + opener.size();
    const std::size_t end = tag.find(quote, begin);
    if (end == std::string_view::npos) continue;
    return tag.substr(begin, end - begin);
  }
  return std::nullopt;
}

std::optional<std::string> find_meta_in(std::string_view text, std::string_view lower,
                                        std::string_view attribute, std::string_view key);

template <typename... Sources>
std::optional<std::string> first_meta(std::string_view text, std::string_view lower,
                                      Sources... sources) {
  std::optional<std::string> found;
  ((found = found ? found : find_meta_in(text, lower, sources.first, sources.second)), ...);
  return found;
}

using Source = std::pair<std::string_view, std::string_view>;

std::optional<std::string> image_address(std::string_view raw, const ParsedUrl& page_url) {
  const std::string_view value = trim_unicode_white_space(raw);
  if (value.empty()) return std::nullopt;
  auto absolute = parse_url(value);
  auto resolved = absolute.ok() ? std::move(absolute) : parse_url(value, &page_url);
  if (!resolved.ok()) return std::nullopt;
  if (resolved->scheme() != "http" && resolved->scheme() != "https") return std::nullopt;
  return resolved->serialization();
}

// `lower` is the ASCII-lower-cased copy of `text`: positions are the same in both.
std::optional<std::string> find_meta_in(std::string_view text, std::string_view lower,
                                        std::string_view attribute, std::string_view key) {
  const std::string name = lower_ascii(attribute), value = lower_ascii(key);
  const std::string double_quoted = name + "=\"" + value + "\"";
  const std::string single_quoted = name + "='" + value + "'";
  std::size_t from = 0;
  for (;;) {
    std::size_t m = lower.find(double_quoted, from);
    if (m == std::string::npos) m = lower.find(single_quoted, from);
    if (m == std::string::npos) return std::nullopt;
    const std::size_t tag_start = m == 0 ? std::string::npos : lower.rfind('<', m - 1);
    const std::size_t tag_end = lower.find('>', m);
    if (tag_start != std::string::npos && tag_end != std::string::npos) {
      const std::string_view tag = text.substr(tag_start, tag_end - tag_start + 1);
      const std::string_view lower_tag = lower.substr(tag_start, tag_end - tag_start + 1);
      if (lower_tag.rfind("<meta", 0) == 0) {
        if (auto content = content_value(tag, lower_tag)) {
          const std::string_view trimmed = trim_unicode_white_space(*content);
          if (!trimmed.empty()) return std::string(trimmed);
        }
      }
    }
    from = m + 1;
  }
}

}  // namespace

std::optional<std::string> find_meta_content(std::string_view text, std::string_view attribute,
                                             std::string_view key) {
  return find_meta_in(text, lower_ascii(text), attribute, key);
}

std::optional<std::string> find_title_element(std::string_view text) {
  const std::string lower = lower_ascii(text);
  const std::size_t open = lower.find("<title");
  if (open == std::string::npos) return std::nullopt;
  const std::size_t gt = text.find('>', open);
  if (gt == std::string_view::npos) return std::nullopt;
  // The end tag may hold white space before its ">", as in "</title\n>".
  std::size_t close = lower.find("</title", gt + 1);
  for (; close != std::string::npos; close = lower.find("</title", close + 1)) {
    std::size_t after = close + 7;
    while (after < lower.size() && is_ascii_white_space(lower[after])) ++after;
    if (after < lower.size() && lower[after] == '>') break;
  }
  if (close == std::string::npos) return std::nullopt;
  const std::string_view title = trim_unicode_white_space(text.substr(gt + 1, close - gt - 1));
  if (title.empty()) return std::nullopt;
  return std::string(title);
}

std::string clean_preview_text(std::string_view text, std::size_t max) {
  std::string joined;
  joined.reserve(text.size());
  std::size_t pos = 0, count = 0;
  bool pending_space = false;
  while (pos < text.size()) {
    const std::size_t start = pos;
    const char32_t c = next_code_point(text, pos);
    if (is_unicode_white_space(c)) {
      pending_space = !joined.empty();
      continue;
    }
    if (pending_space) {
      joined += ' ';
      ++count;
      pending_space = false;
    }
    joined.append(text.substr(start, pos - start));
    ++count;
  }
  if (count <= max) return joined;
  std::string cut;
  std::size_t kept = 0;
  pos = 0;
  while (kept + 1 < max && pos < joined.size()) {
    const std::size_t start = pos;
    next_code_point(joined, pos);
    cut.append(joined, start, pos - start);
    ++kept;
  }
  cut += "\xE2\x80\xA6";
  return cut;
}

PageMetadata read_page_metadata(std::string_view text, const ParsedUrl& page_url) {
  PageMetadata meta;
  const std::string lower = lower_ascii(text);
  // Meta contents are attribute values; the title element's text is element text.
  constexpr auto kAttribute = ReferencePlace::kAttribute;
  auto title = first_meta(text, lower, Source{"property", "og:title"}, Source{"name", "og:title"},
                          Source{"name", "twitter:title"});
  if (title) {
    meta.title = clean_preview_text(decode_html_entities(*title, kAttribute), 200);
  } else if (auto element = find_title_element(text)) {
    meta.title = clean_preview_text(decode_html_entities(*element, ReferencePlace::kText), 200);
  }

  auto description =
      first_meta(text, lower, Source{"property", "og:description"}, Source{"name", "description"},
                 Source{"name", "twitter:description"});
  if (description) {
    meta.description = clean_preview_text(decode_html_entities(*description, kAttribute), 400);
  }

  auto image = first_meta(text, lower, Source{"property", "og:image"}, Source{"name", "og:image"},
                          Source{"name", "twitter:image"}, Source{"name", "twitter:image:src"});
  if (image) meta.image_url = image_address(*image, page_url);

  if (auto site = find_meta_in(text, lower, "property", "og:site_name")) {
    meta.site_name = clean_preview_text(decode_html_entities(*site, kAttribute), 80);
  }
  return meta;
}

}  // namespace tessarin::http
