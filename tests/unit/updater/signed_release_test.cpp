/*
 * Checks check_signed_release, which compares the version named in a signature's trusted comment
 * with the one the feed offers and with the running version. The comment can name a version in a
 * file field, in a version field or in both, and the expected error text tells which comparison
 * refused the update.
 */
#include "updater/signed_release.h"

#include <gtest/gtest.h>

namespace tessarin::updater {
namespace {

// The running version is 0.1.0 throughout.
TEST(SignedRelease, TheNamedReleaseMustBeTheFeedsAndNewer) {
  struct Case {
    const char* comment;
    const char* feed;
    const char* error;  // empty: accepted
  };
  // A version is looked for in the file's own name, so the 0.3.0 in /builds/0.3.0/ does not count.
  // The name ending in rc.10 must not pass for rc.1 just because it begins with the same
  // characters. Where both fields are present they must both agree with the feed: version 0.3.0
  // beside a file named 0.2.0 is refused.
  const Case cases[] = {
      // minisign's own comment names the signed file.
      {"timestamp:1\tfile:tessarin_desktop-0.2.0-linux-x86_64\thashed", "0.2.0", ""},
      {"timestamp:1\tfile:tessarin_desktop-0.1.0-linux-x86_64\thashed", "99.0.0",
       "update refused: its signature names version 0.1.0, but the feed offers 99.0.0"},
      {"file:tessarin_desktop_v0.2.0.AppImage", "0.2.0", ""},
      {"file:/builds/0.3.0/tessarin_desktop-0.2.0", "0.2.0", ""},
      {"file:tessarin_desktop-0.2.0-rc.1-linux", "0.2.0-rc.1", ""},
      {"file:tessarin_desktop-0.2.0-rc.10-linux", "0.2.0-rc.1",
       "update refused: its signature names version 0.2.0, but the feed offers 0.2.0-rc.1"},
      {"file:tessarin_desktop-0.2.0", "0.2.0-rc.1",
       "update refused: its signature names version 0.2.0, but the feed offers 0.2.0-rc.1"},
      {"file:tessarin_desktop-0.2.0", "0.2.0+build.7", ""},
      // An explicit version field, alone or beside the file.
      {"version:0.2.0", "0.2.0", ""},
      {"version:v0.2.0 release notes follow", "0.2.0", ""},
      {"version:0.2.0-beta.1", "0.2.0",
       "update refused: its signature names version 0.2.0-beta.1, but the feed offers 0.2.0"},
      {"version:0.1.0", "0.1.0",
       "update refused: its signature names version 0.1.0, which is not newer than the running "
       "0.1.0"},
      {"version:0.3.0\tfile:tessarin_desktop-0.2.0", "0.3.0",
       "update refused: its signature names version 0.2.0, but the feed offers 0.3.0"},
      {"version:latest", "0.2.0",
       "update refused: its signature names the version \"latest\", which is not a version"},
      // Comments that name no release cannot be judged.
      {"timestamp:1\tfile:tessarin_desktop\thashed", "0.2.0", ""},
      {"file:tessarin_desktop-1.2.3.4", "0.2.0", ""},
      {"nightly build of 2026-12-01", "0.2.0", ""},
      {"", "0.2.0", ""},
  };
  for (const Case& c : cases) {
    Status checked = check_signed_release(c.comment, c.feed, "0.1.0");
    // The empty text in the error column stands for acceptance, so it is tested before any message
    // is compared.
    if (*c.error == '\0') {
      EXPECT_TRUE(checked.ok()) << c.comment << ": " << checked.error();
    } else {
      ASSERT_FALSE(checked.ok()) << c.comment;
      EXPECT_EQ(checked.error(), c.error) << c.comment;
    }
  }
}

}  // namespace
}  // namespace tessarin::updater
