/*
 * Builds a link preview from one address with at most two HTTP exchanges, one after the other. An
 * address of a known video site is first looked up through oEmbed; when that yields nothing
 * usable, control falls through to fetching the page itself. The page path judges the status, then
 * the content type, and only then decodes the body and reads its metadata. Oembed failures stay
 * silent, while a failed page request or a bad status becomes the caller's error.
 */
#include "http/link_preview.h"

#include "http/answers.h"
#include "http/oembed.h"
#include "http/page_charset.h"
#include "http/page_metadata.h"
#include "http/test_overrides.h"
#include "url/url_parser.h"
#include "url/utf8_text.h"

namespace tessarin::http {

using url::parse_http_url;
using url::parse_url;
using url::ParsedUrl;

namespace {

// oEmbed answers are small; a larger one is no answer.
constexpr std::size_t kOembedLimit = 1 << 20;

LinkPreview preview_answer(const std::string& url, const std::optional<std::string>& title,
                           const std::optional<std::string>& description,
                           const std::optional<std::string>& image_url,
                           const std::optional<std::string>& site_name) {
  return LinkPreview{url, title, description, image_url, site_name};
}

// Every failure here ends in nullopt, which sends run_link_preview on to the page. An answer with
// only an author or a site name counts as none: it needs a title or an image.
std::optional<LinkPreview> try_oembed(const ParsedUrl& url, const PreviewClients& clients) {
  const auto provider = oembed_provider(url);
  if (!provider) return std::nullopt;
  HttpRequest request;
  request.url = oembed_request_url(*provider, url, clients.oembed_base);
  auto response = perform_request(clients.oembed, request);
  if (!response.ok() || response->status < 200 || response->status > 299) return std::nullopt;
  // The JSON parser refuses invalid UTF-8, so the body goes through utf8_lossy first.
  auto preview = read_oembed_answer(utf8_lossy(response->body));
  if (!preview || (!preview->title && !preview->image_url)) return std::nullopt;
  return preview_answer(url.serialization(), preview->title, preview->description,
                        preview->image_url, preview->site_name);
}

// A substring test, so parameters may follow: "text/html; charset=utf-8" passes. Expects
// lower-case input; an empty type, from a missing or unreadable header, is scanned too.
bool is_scanned_type(const std::string& type) {
  return type.empty() || type.find("text/html") != std::string::npos ||
         type.find("application/xhtml") != std::string::npos ||
         type.find("text/plain") != std::string::npos;
}

std::optional<std::string> host_of(const ParsedUrl& url) {
  if (auto host = url.host()) return std::string(*host);
  return std::nullopt;
}

}  // namespace

PreviewClients preview_clients() {
  PreviewClients c;
  c.oembed.total_timeout = std::chrono::seconds(6);
  c.oembed.connect_timeout = std::chrono::seconds(4);
  c.oembed.max_redirects = 3;
  c.oembed.user_agent = std::string(kPreviewUserAgent);
  c.oembed.body_limit = kOembedLimit;
  // JSON cut short would not parse, so an oversized answer fails; a page stays useful when only
  // its beginning is kept.
  c.oembed.over_limit = OverLimit::kFail;
  c.oembed.public_destinations_only = true;
  c.page.total_timeout = std::chrono::seconds(8);
  c.page.connect_timeout = std::chrono::seconds(5);
  c.page.max_redirects = 5;
  c.page.user_agent = std::string(kPageUserAgent);
  c.page.body_limit = kScanWindow;
  c.page.over_limit = OverLimit::kTruncate;
  c.page.public_destinations_only = true;
  c.oembed_base = test_oembed_base();
  return c;
}

Result<LinkPreview> run_link_preview(std::string_view url_text, const PreviewClients& clients) {
  TESSARIN_TRY_ASSIGN(ParsedUrl url, parse_http_url(url_text));
  if (auto answer = try_oembed(url, clients)) return std::move(*answer);

  HttpRequest request;
  request.url = url.serialization();
  request.headers.emplace_back("accept", std::string(kPageAccept));
  auto response = perform_request(clients.page, request);
  if (!response.ok()) {
    // The status is judged before the body is read.
    const HttpFailure& failure = response.error();
    // A body that breaks off under a 404 reports "unfurl HTTP 404", the same text as a 404 read
    // whole; under a 200 the read error itself is reported.
    if (failure.stage == FailureStage::kReadBody &&
        (failure.status < 200 || failure.status > 399)) {
      return fail("unfurl HTTP " + std::to_string(failure.status));
    }
    return fail(failure.text());
  }
  if (response->status < 200 || response->status > 399) {
    return fail("unfurl HTTP " + std::to_string(response->status));
  }
  auto final_parsed = parse_url(response->final_url);
  // Relative to the address after redirects, or the requested one if that does not parse.
  const ParsedUrl final_url = final_parsed.ok() ? std::move(final_parsed).value() : url;

  std::string type;
  if (const std::string* field = first_field(response->headers, "content-type")) {
    if (is_visible_ascii_value(*field)) {
      type = *field;
      for (char& c : type) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
      }
    }
  }
  // For an image or a PDF, say, the preview is just the address with the host as site name.
  if (!is_scanned_type(type)) {
    return preview_answer(final_url.serialization(), std::nullopt, std::nullopt, std::nullopt,
                          host_of(final_url));
  }
  // Holds the scan to the window even when the caller's settings allow a larger body.
  const std::string_view window = std::string_view(response->body).substr(0, kScanWindow);
  const std::string text = decode_page_bytes(window, sniff_page_encoding(window, type));
  const PageMetadata meta = read_page_metadata(text, final_url);
  return preview_answer(final_url.serialization(), meta.title, meta.description, meta.image_url,
                        meta.site_name ? meta.site_name : host_of(final_url));
}

}  // namespace tessarin::http
