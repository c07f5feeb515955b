// The response header reader and the header rules on arbitrary header lines.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "http/response_headers.h"

// Cuts the input into lines, feeds them to one reader in order, then runs the header rules on the
// fields it collected.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  tessarin::http::ResponseHeaderReader reader;
  while (!input.empty()) {
    const std::size_t end = input.find('\n');
    // The newline stays with its line, and a last line without one is still fed: "A: 1\r\nB" gives
    // pieces of 6 and 1 bytes. A length of at least 1 ensures the loop ends.
    const std::size_t length = end == std::string_view::npos ? input.size() : end + 1;
    reader.feed_line(input.substr(0, length));
    input.remove_prefix(length);
  }
  (void)reader.content_length();
  (void)tessarin::http::collect_reported_headers(reader.header_fields());
  (void)tessarin::http::media_type(reader.header_fields());
  return 0;
}
