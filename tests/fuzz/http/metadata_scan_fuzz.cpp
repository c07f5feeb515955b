// The page metadata scan on arbitrary page bytes, read in the encoding they declare.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "http/page_charset.h"
#include "http/page_metadata.h"
#include "url/url_parser.h"
#include "url/utf8_text.h"

// Decodes the bytes with the sniffed encoding, scans the resulting text for metadata, and decodes
// its entities separately. It aborts if decoded text is not valid UTF-8 or a metadata field
// exceeds its length limit.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto encoding = tessarin::http::sniff_page_encoding(bytes, "text/html");
  const std::string text = tessarin::http::decode_page_bytes(bytes, encoding);
  if (!tessarin::is_valid_utf8(text)) std::abort();
  // Parsed once and kept across inputs; the base is constant, so no state leaks between runs.
  static const auto page = tessarin::url::parse_url("https://site.example/a/b");
  const auto meta = tessarin::http::read_page_metadata(text, *page);
  // Cleaned texts keep their limits.
  const auto within = [](const std::optional<std::string>& value, std::size_t max) {
    if (!value) return;
    std::size_t count = 0;
    // Counts code points by skipping continuation bytes (10xxxxxx): "é" is C3 A9 and counts as 1,
    // so the limits are not byte limits.
    for (unsigned char c : *value) count += (c & 0xC0) != 0x80;
    if (count > max) std::abort();
  };
  within(meta.title, 200);
  within(meta.description, 400);
  within(meta.site_name, 80);
  // The whole text is decoded under both rules, wherever its references stood in the page.
  for (const auto place :
       {tessarin::http::ReferencePlace::kText, tessarin::http::ReferencePlace::kAttribute}) {
    const std::string decoded = tessarin::http::decode_html_entities(text, place);
    if (!tessarin::is_valid_utf8(decoded)) std::abort();
    (void)tessarin::http::clean_preview_text(decoded, 3);
  }
  return 0;
}
