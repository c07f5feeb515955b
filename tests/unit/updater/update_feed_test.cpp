/*
 * Checks how read_update_feed turns feed text into an optional UpdateInfo. Three outcomes are told
 * apart: an error for a broken feed, success without a value when the version is not newer, and
 * success with the download for the given platform.
 */
#include "updater/update_feed.h"

#include <gtest/gtest.h>

namespace tessarin::updater {
namespace {

constexpr const char* kPlatform = "linux-x86_64";

// Pastes both arguments into the JSON unescaped: version goes between quotes, while platforms must
// itself be a JSON value.
std::string feed(const std::string& version, const std::string& platforms) {
  return R"({"version":")" + version +
         R"(","notes":"Fixes","pub_date":"2026-12-01T00:00:00Z","platforms":)" + platforms + "}";
}
const std::string kLinux = R"({"linux-x86_64":{"url":"https://h/t","signature":"c2ln"}})";

TEST(UpdateFeed, OffersOnlyNewerVersions) {
  struct Case {
    std::string version;
    bool offered;
  };
  // The running version is 0.1.0. Its own release candidate is not offered, since a pre-release
  // ranks below the release.
  const Case cases[] = {{"0.2.0", true},  {"v0.2.0", true},      {"0.1.1", true},
                        {"0.1.0", false}, {"0.1.0-rc.1", false}, {"0.0.9", false}};
  for (const auto& c : cases) {
    auto update = read_update_feed(feed(c.version, kLinux), "0.1.0", kPlatform);
    ASSERT_TRUE(update.ok()) << update.error();
    EXPECT_EQ(update->has_value(), c.offered) << c.version;
  }
  auto update = read_update_feed(feed("v0.2.0", kLinux), "0.1.0", kPlatform);
  // The first star opens the result and the second the optional inside it. The feed said v0.2.0,
  // and the version is expected without the v.
  const UpdateInfo& info = **update;
  EXPECT_EQ(info.version, "0.2.0");
  EXPECT_EQ(info.current_version, "0.1.0");
  EXPECT_EQ(info.body, "Fixes");
  EXPECT_EQ(info.date, "2026-12-01T00:00:00Z");
  EXPECT_EQ(info.download_url, "https://h/t");
  EXPECT_EQ(info.signature, "c2ln");
  // The first 80 characters end right after the body key, which fixes the order of the fields up
  // to there.
  EXPECT_EQ(json::dump(update_metadata_json(info)).substr(0, 80),
            R"({"currentVersion":"0.1.0","version":"0.2.0","date":"2026-12-01T00:00:00Z","body")");
}

TEST(UpdateFeed, AcceptsTheSingleDownloadForm) {
  // The address and signature stand at the top level here, with no platforms map. Without notes,
  // the body stays unset instead of becoming an empty text.
  auto update = read_update_feed(R"({"version":"1.0.0","url":"https://h/x","signature":"s"})",
                                 "0.1.0", kPlatform);
  ASSERT_TRUE(update.ok()) << update.error();
  ASSERT_TRUE(update->has_value());
  EXPECT_EQ((*update)->download_url, "https://h/x");
  EXPECT_FALSE((*update)->body.has_value());
}

TEST(UpdateFeed, RejectsBrokenFeeds) {
  // An entry for the platform without a signature counts as no download at all, and a plain http
  // address is refused with the address in the message.
  const std::pair<std::string, std::string> cases[] = {
      {"not json", "update feed is not a JSON object"},
      {"[1]", "update feed is not a JSON object"},
      {R"({"notes":"x"})", "update feed has no version"},
      {R"({"version":2})", "update feed has no version"},
      {R"({"version":"two"})", "invalid version: two"},
      {feed("0.2.0", R"({"windows-x86_64":{"url":"https://h/t","signature":"s"}})"),
       "update feed has no download for linux-x86_64"},
      {feed("0.2.0", R"({"linux-x86_64":{"url":"https://h/t"}})"),
       "update feed has no download for linux-x86_64"},
      {feed("0.2.0", R"({"linux-x86_64":{"url":"http://h/t","signature":"s"}})"),
       "update download is not an https address: http://h/t"},
  };
  for (const auto& [text, error] : cases) {
    auto update = read_update_feed(text, "0.1.0", kPlatform);
    ASSERT_FALSE(update.ok()) << text;
    EXPECT_EQ(update.error(), error);
  }
}

}  // namespace
}  // namespace tessarin::updater
