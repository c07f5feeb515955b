/*
 * Checks which texts parse_semantic_version accepts and how compare_versions orders the results,
 * by the sign of its return value. Ordering is tested on neighbours in a rising list and on pairs
 * that count as equal.
 */
#include "updater/semver.h"

#include <gtest/gtest.h>

namespace tessarin::updater {
namespace {

TEST(SemanticVersion, RejectsMalformedVersions) {
  // Numbers with leading zeros are refused, also in a pre-release part, as are empty parts and
  // surrounding spaces. A capital V is refused although a small v is accepted further down.
  for (const char* bad :
       {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.02.3", "1.2.03", "1.2.3-", "1.2.3-01", "1.2.3-a..b",
        "1.2.3+", "1.2.3-a_b", "a.b.c", " 1.2.3", "1.2.3 ", "V1.2.3"}) {
    auto parsed = parse_semantic_version(bad);
    ASSERT_FALSE(parsed.ok()) << bad;
    EXPECT_EQ(parsed.error(), std::string("invalid version: ") + bad);
  }
}

TEST(SemanticVersion, OrdersByPrecedence) {
  // Each is lower than the next, as in the semantic versioning rules.
  const char* ascending[] = {"0.1.0",
                             "0.1.1",
                             "0.2.0",
                             "0.10.0",
                             "1.0.0-alpha",
                             "1.0.0-alpha.1",
                             "1.0.0-alpha.beta",
                             "1.0.0-beta",
                             "1.0.0-beta.2",
                             "1.0.0-beta.11",
                             "1.0.0-rc.1",
                             "1.0.0",
                             "1.0.1",
                             "2.0.0"};
  for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
    auto low = parse_semantic_version(ascending[i]);
    auto high = parse_semantic_version(ascending[i + 1]);
    ASSERT_TRUE(low.ok() && high.ok()) << ascending[i];
    EXPECT_LT(compare_versions(*low, *high), 0) << ascending[i] << " < " << ascending[i + 1];
    // Comparing in both directions catches an order that is not symmetric.
    EXPECT_GT(compare_versions(*high, *low), 0) << ascending[i + 1] << " > " << ascending[i];
  }
  // A leading v and build metadata after a plus do not affect precedence.
  const std::pair<const char*, const char*> equal[] = {
      {"1.2.3", "v1.2.3"}, {"1.2.3+build.5", "1.2.3"}, {"1.0.0-rc.1+x", "1.0.0-rc.1"}};
  for (const auto& [a, b] : equal)
    EXPECT_EQ(compare_versions(*parse_semantic_version(a), *parse_semantic_version(b)), 0) << a;
  // The larger number is the highest unsigned 64-bit value. Compared as text, 9 would come out
  // above it.
  EXPECT_LT(compare_versions(*parse_semantic_version("9.0.0"),
                             *parse_semantic_version("18446744073709551615.0.0")),
            0);
}

}  // namespace
}  // namespace tessarin::updater
