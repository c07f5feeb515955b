// The URL parser on arbitrary bytes, alone and against a base: it must not crash, and the
// serialisation of everything it accepts must parse again to the same text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "url/url_parser.h"

namespace {

void check_idempotent(const tessarin::url::ParsedUrl& url) {
  auto again = tessarin::url::parse_url(url.serialization());
  if (!again.ok() || again->serialization() != url.serialization()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  if (auto url = tessarin::url::parse_url(input); url.ok()) check_idempotent(*url);
  static const auto base = tessarin::url::parse_url("http://user@host.example:81/a/b/c?q#f");
  if (auto url = tessarin::url::parse_url(input, &*base); url.ok()) check_idempotent(*url);
  static const auto file_base = tessarin::url::parse_url("file:///C:/dir/file");
  if (auto url = tessarin::url::parse_url(input, &*file_base); url.ok()) check_idempotent(*url);
  (void)tessarin::url::parse_http_url(input);
  return 0;
}
