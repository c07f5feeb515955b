#include "common/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace tessarin {
namespace {

constexpr const char* kFffd = "\xEF\xBF\xBD";

std::string fffd(int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += kFffd;
  return out;
}

TEST(Utf8, EveryMaximalInvalidSubpartBecomesOneReplacement) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"plain ascii", "plain ascii"},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
      {"\x80", fffd(1)},
      {"a\xE2\x82", "a" + fffd(1)},   // truncated at the end: one
      {"\xC0\xAF", fffd(2)},          // overlong lead: each byte
      {"\xED\xA0\x80", fffd(3)},      // surrogate: the second byte is out of range
      {"\xF0\x80\x80", fffd(3)},      // overlong four-byte form
      {"\xF4\x90\x80\x80", fffd(4)},  // above U+10FFFF
      {"\xF1\x80\x80\xE1\x80\xC2"
       "b",
       fffd(3) + "b"},  // three truncated sequences
      {"a\xF1\x80\x80\xE1\x80\xC2"
       "b\x80"
       "c\x80\xBF"
       "d",
       "a" + fffd(3) + "b" + fffd(1) + "c" + fffd(2) + "d"},
  };
  for (const auto& [in, expected] : cases) {
    EXPECT_EQ(utf8_lossy(in), expected) << ::testing::PrintToString(in);
    EXPECT_EQ(is_valid_utf8(in), in == expected) << ::testing::PrintToString(in);
  }
}

}  // namespace
}  // namespace tessarin
