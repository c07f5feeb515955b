/*
 * Checks the reading of response headers line by line, as a transfer delivers them, and the two
 * views taken from the collected fields. Lines go through feed_line in order, and a new status
 * line starts a fresh block, so redirects and interim replies leave nothing behind. Bad input is
 * skipped, not reported.
 */
#include "http/response_headers.h"

#include <gtest/gtest.h>

namespace tessarin::http {
namespace {

ResponseHeaderReader read_lines(std::initializer_list<const char*> lines) {
  ResponseHeaderReader reader;
  for (const char* line : lines) reader.feed_line(line);
  return reader;
}

// The Location field belongs to the 302 block and is gone at the end. The indented line continues
// the one before it, joined by a single space.
TEST(ResponseHeaderReader, KeepsOnlyTheFinalBlockWithLowerCaseNames) {
  const auto reader =
      read_lines({"HTTP/1.1 100 Continue\r\n", "\r\n", "HTTP/1.1 302 Found\r\n",
                  "Location: /next\r\n", "\r\n", "HTTP/1.1 200 OK\r\n", "Set-Cookie:  a=1 \r\n",
                  "X-Folded: one\r\n", "   two\r\n", "Content-Length: 12\r\n", "\r\n"});
  EXPECT_EQ(reader.status(), 200);
  EXPECT_TRUE(reader.block_complete());
  EXPECT_EQ(reader.content_length(), 12u);
  const std::vector<HeaderField> expected = {
      {"set-cookie", "a=1"}, {"x-folded", "one two"}, {"content-length", "12"}};
  EXPECT_EQ(reader.header_fields(), expected);
}

TEST(ResponseHeaderReader, IgnoresMalformedLinesAndLengths) {
  // The bad length still counts as a field, hence one field, but yields no number. Without a blank
  // line the block stays open.
  const auto reader =
      read_lines({"HTTP/2 204\r\n", ": no name\r\n", "no colon\r\n", "Content-Length: 1x\r\n"});
  EXPECT_EQ(reader.status(), 204);
  EXPECT_FALSE(reader.block_complete());
  EXPECT_EQ(reader.content_length(), std::nullopt);
  EXPECT_EQ(reader.header_fields().size(), 1u);
}

TEST(ReportedHeaders, LastAcceptableValueWinsAndOtherBytesAreSkipped) {
  const std::vector<HeaderField> received = {
      {"set-cookie", "a=1"}, {"set-cookie", "b=2"}, {"x-name", "caf\xC3\xA9"},
      {"x-tab", "a\tb"},     {"x-late", "good"},    {"x-late", "bad\x7F"},
  };
  // The refused "bad\x7F" does not displace the earlier "good".
  const std::vector<HeaderField> expected = {
      {"set-cookie", "b=2"}, {"x-tab", "a\tb"}, {"x-late", "good"}};
  EXPECT_EQ(collect_reported_headers(received), expected);
}

// Only the first field is judged: when its value is unacceptable, the later image/gif is not used.
TEST(MediaType, TakesTheFirstContentTypeBeforeItsParameters) {
  const std::pair<std::vector<HeaderField>, std::optional<std::string>> cases[] = {
      {{{"content-type", "image/png; charset=x"}}, "image/png"},
      {{{"content-type", "  IMAGE/JPEG  "}}, "IMAGE/JPEG"},
      {{{"content-type", ";"}}, ""},
      {{}, std::nullopt},
      {{{"content-type", "image/\xC3\xA9"}, {"content-type", "image/gif"}}, std::nullopt},
      {{{"content-type", "text/html"}, {"content-type", "image/gif"}}, "text/html"},
  };
  for (const auto& [fields, expected] : cases) EXPECT_EQ(media_type(fields), expected);
}

}  // namespace
}  // namespace tessarin::http
