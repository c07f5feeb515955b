#include "http/page_metadata.h"

#include <string.h>  // memrchr

#include <array>
#include <bit>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "http/html_references.h"
#include "http/http_text.h"
#include "http/reference_index.h"
#include "url/url_parser.h"
#include "url/utf8_text.h"

namespace tessarin::http {

using url::is_unicode_white_space;
using url::next_code_point;
using url::parse_url;
using url::ParsedUrl;
using url::trim_unicode_white_space;

namespace {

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
      found_ = find_bytes(text_, needle_, pos);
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
    const void* found = ::memrchr(lower_.data() + scanned_, '<', m - scanned_);
    if (found != nullptr) {
      last_open_ = static_cast<std::size_t>(static_cast<const char*>(found) - lower_.data());
    }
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

// Whether text[at, at + word.size()) is `word` (within the text), compared in place: most
// comparisons fail at their first bytes.
bool same_at(std::string_view text, std::size_t at, std::string_view word) {
  if (at > text.size() || text.size() - at < word.size()) return false;
  for (std::size_t k = 0; k < word.size(); ++k) {
    if (text[at + k] != word[k]) return false;
  }
  return true;
}

// Where the wanted attribute matches begin, found in one pass over the page. A match
// name="value" (or with single quotes) has its "=" right after the name and a quote right
// after that, so only the places of an "=" followed by a quote are compared with the wanted
// pairs. Every match is found, overlapping ones too, in page order.
class AttributeMatches {
 public:
  AttributeMatches(std::string_view lower, std::span<const Source> sources) {
    // Which wanted pairs (at most 32: the eleven sources of a page, or one) may match, by the
    // character before the "=" and the one after the quote: most places fail these two looks.
    std::array<std::uint32_t, 256> by_name_end{}, by_value_start{};
    std::uint32_t empty_name = 0;
    for (const Source& source : sources) {
      const std::uint32_t bit = std::uint32_t{1} << wanted_.size();
      wanted_.push_back({lower_ascii(source.first), lower_ascii(source.second), {}});
      const Wanted& w = wanted_.back();
      if (w.name.empty()) empty_name |= bit;
      for (std::size_t c = 0; c < 256; ++c) {
        if (w.name.empty() || static_cast<unsigned char>(w.name.back()) == c) {
          by_name_end[c] |= bit;
        }
        if (w.value.empty() || static_cast<unsigned char>(w.value[0]) == c) {
          by_value_start[c] |= bit;
        }
      }
    }
    for (std::size_t e = find_byte(lower, '=', 0);
         e != std::string_view::npos && e + 1 < lower.size(); e = find_byte(lower, '=', e + 1)) {
      const char quote = lower[e + 1];
      if (quote != '"' && quote != '\'') continue;
      std::uint32_t candidates =
          (e == 0 ? empty_name : by_name_end[static_cast<unsigned char>(lower[e - 1])]) &
          (e + 2 < lower.size() ? by_value_start[static_cast<unsigned char>(lower[e + 2])] : 0);
      for (; candidates != 0; candidates &= candidates - 1) {
        Wanted& w = wanted_[static_cast<std::size_t>(std::countr_zero(candidates))];
        const std::size_t close = e + 2 + w.value.size();
        if (e < w.name.size() || close >= lower.size() || lower[close] != quote) continue;
        if (!same_at(lower, e + 2, w.value) || !same_at(lower, e - w.name.size(), w.name)) continue;
        w.at[quote == '"' ? 0 : 1].push_back(e - w.name.size());
      }
    }
  }

  // The matches of the source with this index: with double quotes, then with single ones.
  const std::vector<std::size_t>& double_quoted(std::size_t source) const {
    return wanted_[source].at[0];
  }
  const std::vector<std::size_t>& single_quoted(std::size_t source) const {
    return wanted_[source].at[1];
  }

 private:
  struct Wanted {
    std::string name, value;
    std::array<std::vector<std::size_t>, 2> at;
  };
  std::vector<Wanted> wanted_;
};

// The content of the first meta tag around a match of the source. Every double-quoted match is
// tried first, in page order, then the single-quoted ones after the last double-quoted match.
// `lower` is the ASCII-lower-cased copy of `text`: positions are the same in both.
std::optional<std::string> find_meta_in(std::string_view text, std::string_view lower,
                                        const AttributeMatches& matches, std::size_t source) {
  const auto& double_quoted = matches.double_quoted(source);
  TagScan scan(text, lower);
  for (const std::size_t m : double_quoted) {
    if (auto content = scan.meta_content_around(m)) return content;
  }
  const std::size_t after = double_quoted.empty() ? 0 : double_quoted.back() + 1;
  TagScan again(text, lower);
  for (const std::size_t m : matches.single_quoted(source)) {
    if (m < after) continue;
    if (auto content = again.meta_content_around(m)) return content;
  }
  return std::nullopt;
}

// The meta tags read, in the order tried: each field takes its first source that has content.
constexpr std::array<Source, 11> kSources = {{
    {"property", "og:title"},
    {"name", "og:title"},
    {"name", "twitter:title"},
    {"property", "og:description"},
    {"name", "description"},
    {"name", "twitter:description"},
    {"property", "og:image"},
    {"name", "og:image"},
    {"name", "twitter:image"},
    {"name", "twitter:image:src"},
    {"property", "og:site_name"},
}};

std::optional<std::string> first_meta(std::string_view text, std::string_view lower,
                                      const AttributeMatches& matches, std::size_t first,
                                      std::size_t count) {
  for (std::size_t source = first; source < first + count; ++source) {
    if (auto content = find_meta_in(text, lower, matches, source)) return content;
  }
  return std::nullopt;
}

bool is_ascii_white_space_byte(unsigned char byte) {
  return (byte >= 0x09 && byte <= 0x0D) || byte == 0x20;
}

// A preview text built one character at a time: white-space runs collapsed to single spaces,
// the ends trimmed, and at most `max` characters, the last one "…" when cut. Once it holds
// more than `max` characters it is full: nothing after that changes the answer.
class PreviewBuilder {
 public:
  explicit PreviewBuilder(std::size_t max) : max_(max) {}

  bool full() const { return count_ > max_; }

  void white_space() { pending_space_ = count_ > 0; }

  // One character that is not white space, as UTF-8.
  void character(std::string_view utf8) {
    if (pending_space_) {
      put(" ");
      pending_space_ = false;
    }
    put(utf8);
  }

  void code_point(char32_t cp) {
    if (cp < 0x80 ? is_ascii_white_space_byte(static_cast<unsigned char>(cp))
                  : is_unicode_white_space(cp)) {
      white_space();
      return;
    }
    std::string utf8;
    url::append_utf8(utf8, cp);
    character(utf8);
  }

  // The literal character of `text` at `pos`, stepping over it.
  void literal(std::string_view text, std::size_t& pos) {
    const auto byte = static_cast<unsigned char>(text[pos]);
    if (byte < 0x80) {
      ++pos;
      if (is_ascii_white_space_byte(byte)) {
        white_space();
      } else {
        character(text.substr(pos - 1, 1));
      }
      return;
    }
    const std::size_t start = pos;
    if (is_unicode_white_space(next_code_point(text, pos))) {
      white_space();
    } else {
      character(text.substr(start, pos - start));
    }
  }

  std::string finish() && {
    if (count_ <= max_) return std::move(text_);
    text_.resize(cut_);
    text_ += "\xE2\x80\xA6";
    return std::move(text_);
  }

 private:
  void put(std::string_view utf8) {
    text_.append(utf8);
    ++count_;
    if (count_ + 1 == max_) cut_ = text_.size();  // where a cut text ends before its "…"
  }

  std::size_t max_;
  std::string text_;
  std::size_t count_ = 0;
  std::size_t cut_ = 0;
  bool pending_space_ = false;
};

// The title element of `text`, whose ASCII-lower-cased copy is `lower`.
std::optional<std::string> find_title_in(std::string_view text, std::string_view lower) {
  const std::size_t open = find_bytes(lower, "<title", 0);
  if (open == std::string::npos) return std::nullopt;
  const std::size_t gt = text.find('>', open);
  if (gt == std::string_view::npos) return std::nullopt;
  // The end tag may hold white space before its ">", as in "</title\n>".
  std::size_t close = find_bytes(lower, "</title", gt + 1);
  for (; close != std::string::npos; close = find_bytes(lower, "</title", close + 1)) {
    std::size_t after = close + 7;
    while (after < lower.size() && is_ascii_white_space(lower[after])) ++after;
    if (after < lower.size() && lower[after] == '>') break;
  }
  if (close == std::string::npos) return std::nullopt;
  const std::string_view title = trim_unicode_white_space(text.substr(gt + 1, close - gt - 1));
  if (title.empty()) return std::nullopt;
  return std::string(title);
}

}  // namespace

std::optional<std::string> find_meta_content(std::string_view text, std::string_view attribute,
                                             std::string_view key) {
  const std::string lower = lower_ascii(text);
  const Source source{attribute, key};
  return find_meta_in(text, lower, AttributeMatches(lower, {&source, 1}), 0);
}

std::optional<std::string> find_title_element(std::string_view text) {
  return find_title_in(text, lower_ascii(text));
}

std::string clean_preview_text(std::string_view text, std::size_t max) {
  PreviewBuilder preview(max);
  std::size_t pos = 0;
  while (pos < text.size() && !preview.full()) preview.literal(text, pos);
  return std::move(preview).finish();
}

// One pass that ends where the cut falls: only a long value of white space is read to its end.
std::string decoded_preview_text(std::string_view raw, ReferencePlace place, std::size_t max) {
  PreviewBuilder preview(max);
  std::size_t pos = 0;
  while (pos < raw.size() && !preview.full()) {
    if (raw[pos] != '&') {
      preview.literal(raw, pos);
      continue;
    }
    if (const auto reference = read_character_reference(raw, pos, place)) {
      preview.code_point(reference->first);
      if (reference->second != 0) preview.code_point(reference->second);
      pos += reference->length;
    } else {
      preview.character("&");
      ++pos;
    }
  }
  return std::move(preview).finish();
}

PageMetadata read_page_metadata(std::string_view text, const ParsedUrl& page_url) {
  PageMetadata meta;
  const std::string lower = lower_ascii(text);
  const AttributeMatches matches(lower, kSources);
  // Meta contents are attribute values; the title element's text is element text.
  constexpr auto kAttribute = ReferencePlace::kAttribute;
  if (auto title = first_meta(text, lower, matches, 0, 3)) {
    meta.title = decoded_preview_text(*title, kAttribute, 200);
  } else if (auto element = find_title_in(text, lower)) {
    meta.title = decoded_preview_text(*element, ReferencePlace::kText, 200);
  }
  if (auto description = first_meta(text, lower, matches, 3, 3)) {
    meta.description = decoded_preview_text(*description, kAttribute, 400);
  }
  if (auto image = first_meta(text, lower, matches, 6, 4)) {
    meta.image_url = image_address(*image, page_url);
  }
  if (auto site = first_meta(text, lower, matches, 10, 1)) {
    meta.site_name = decoded_preview_text(*site, kAttribute, 80);
  }
  return meta;
}

}  // namespace tessarin::http
