/*
 * Checks that decoding undoes encoding and that texts other than canonical, padded base64 are
 * refused.
 */
#include "common/base64.h"

#include <gtest/gtest.h>

namespace tessarin {
namespace {

TEST(Base64, RoundTripsEveryLength) {
  std::vector<std::uint8_t> bytes;
  // Each round tests the bytes so far and then adds one, covering lengths 0 to 69 and so every
  // padding case.
  for (int n = 0; n < 70; ++n) {
    auto text = base64_encode(bytes);
    auto back = base64_decode(text);
    ASSERT_TRUE(back.has_value()) << text;
    EXPECT_TRUE(std::equal(back->begin(), back->end(), bytes.begin(), bytes.end()));
    bytes.push_back(static_cast<std::uint8_t>(n * 37 + 11));
  }
}

TEST(Base64, RefusesNonCanonicalText) {
  // In "AR==" the second symbol leaves set bits beyond the single byte, so it is refused although
  // its length and padding fit.
  for (const char* bad :
       {"A", "AB", "ABC", "AB=", "AB==C===", "AR==", "ABD=", "A===", "====", "AB-_", "ABC=ABCD",
        " ABC", "AB\nC", "AQ=A", "=AAA", "ABCD=AAA", "ABCDAB=A",
        "\xc3\xa9"
        "AA",
        "ABCD\x80"
        "BCD"}) {
    EXPECT_FALSE(base64_decode(bad).has_value()) << bad;
  }
  EXPECT_TRUE(base64_decode("").has_value());
  EXPECT_TRUE(base64_decode("AQ==").has_value());
  EXPECT_TRUE(base64_decode("AQI=").has_value());
}

}  // namespace
}  // namespace tessarin
