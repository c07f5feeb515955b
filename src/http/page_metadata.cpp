#include "http/page_metadata.h"

#include <array>
#include <utility>

#include "http/html_references.h"
#include "http/http_text.h"
#include "url/url_parser.h"
#include "url/utf8_text.h"

namespace tessarin::http {
namespace {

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

// The first occurrence of `needle` at or after a position, for positions that only grow: an
// answer stands until the position passes it, so growing positions cost one pass over the text.
class ForwardSearch {
 public:
  ForwardSearch(std::string_view text, std::string needle)
      : text_(text), needle_(std::move(needle)) {}

  std::size_t from(std::size_t pos) {
    if (!searched_ || pos < from_ || pos > found_) {
      found_ = text_.find(needle_, pos);
      from_ = pos;
      searched_ = true;
    }
    return found_;
  }

 private:
  std::string_view text_;
  std::string needle_;
  bool searched_ = false;
  std::size_t from_ = 0;
  std::size_t found_ = std::string_view::npos;
};

// The tags around attribute matches met in growing order: a tag runs from the last "<" before
// the match to the first ">" at or after it. Every search moves forward only, so judging all the
// matches of a page costs a few passes over it, however the tags overlap or fail to close.
class TagScan {
 public:
  // `lower` is the ASCII-lower-cased copy of `text`: positions are the same in both.
  TagScan(std::string_view text, std::string_view lower)
      : text_(text),
        lower_(lower),
        tag_close_(lower, ">"),
        openers_{ForwardSearch(lower, "content=\""), ForwardSearch(lower, "content='")},
        closers_{ForwardSearch(text, "\""), ForwardSearch(text, "'")} {}

  // The trimmed content of the meta tag around the match at `m` when it is not blank.
  std::optional<std::string> meta_content_around(std::size_t m) {
    const std::size_t start = last_tag_open_before(m);
    const std::size_t end = tag_close_.from(m);
    if (start == std::string_view::npos || end == std::string_view::npos) return std::nullopt;
    // A tag already judged gives the same nothing again.
    if (judged_ && start == judged_start_ && end == judged_end_) return std::nullopt;
    judged_ = true;
    judged_start_ = start;
    judged_end_ = end;
    if (lower_.compare(start, 5, "<meta") != 0) return std::nullopt;
    const auto content = content_value(start, end);
    if (!content) return std::nullopt;
    const std::string_view trimmed = trim_unicode_white_space(*content);
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
  }

 private:
  std::size_t last_tag_open_before(std::size_t m) {
    if (m < scanned_) {  // not met in growing order: look again from the start
      scanned_ = 0;
      last_open_ = std::string_view::npos;
    }
    const std::size_t found = lower_.substr(scanned_, m - scanned_).rfind('<');
    if (found != std::string_view::npos) last_open_ = scanned_ + found;
    scanned_ = m;
    return last_open_;
  }

  // The quoted content value of the tag [start, end], tried with double quotes first.
  std::optional<std::string_view> content_value(std::size_t start, std::size_t end) {
    constexpr std::size_t kOpener = 9;  // content=" or content='
    for (std::size_t q = 0; q < 2; ++q) {
      const std::size_t at = openers_[q].from(start);
      if (at == std::string_view::npos || at + kOpener > end + 1) continue;
      const std::size_t begin = at + kOpener;
      const std::size_t close = closers_[q].from(begin);
      if (close == std::string_view::npos || close > end) continue;
      return text_.substr(begin, close - begin);
    }
    return std::nullopt;
  }

  std::string_view text_, lower_;
  ForwardSearch tag_close_;
  std::array<ForwardSearch, 2> openers_, closers_;
  std::size_t scanned_ = 0;
  std::size_t last_open_ = std::string_view::npos;
  bool judged_ = false;
  std::size_t judged_start_ = 0, judged_end_ = 0;
};

// `lower` is the ASCII-lower-cased copy of `text`: positions are the same in both. Every
// double-quoted match is tried first, in page order, then the single-quoted ones after the last
// double-quoted match.
std::optional<std::string> find_meta_in(std::string_view text, std::string_view lower,
                                        std::string_view attribute, std::string_view key) {
  const std::string name = lower_ascii(attribute), value = lower_ascii(key);
  const std::string patterns[] = {name + "=\"" + value + "\"", name + "='" + value + "'"};
  std::size_t from = 0;
  for (const std::string& pattern : patterns) {
    TagScan scan(text, lower);
    std::size_t last = std::string_view::npos;
    for (std::size_t m = lower.find(pattern, from); m != std::string_view::npos;
         m = lower.find(pattern, m + 1)) {
      last = m;
      if (auto content = scan.meta_content_around(m)) return content;
    }
    if (last != std::string_view::npos) from = last + 1;
  }
  return std::nullopt;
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
