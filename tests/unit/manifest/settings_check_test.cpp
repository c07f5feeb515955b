/*
 * Gives good and bad values to the checks on the version, the development server address, the
 * update endpoint and the update public key. Only success or failure is compared, so the wording
 * of the errors is not pinned. The key files are put together from filler bytes, which means the
 * accepted ones pass on their format alone.
 */
#include "manifest/settings_check.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "common/base64.h"

namespace tessarin::manifest {
namespace {

// A minisign public key file: comment line and key line ("Ed", key id, Ed25519 key).
std::string pubkey_file(std::string_view comment, std::size_t key_bytes = 42,
                        char algorithm = 'd') {
  // The two algorithm letters count towards key_bytes: 42 is 2 + 8 for the id + 32 for the key, so
  // 40 filler bytes follow.
  std::string key = "E";
  key += algorithm;
  key += std::string(key_bytes - 2, '\x07');
  return std::string(comment) + "\n" + base64_encode(key) + "\n";
}

TEST(SettingsCheck, Versions) {
  for (std::string_view good :
       {"0.1.0", "1.2.3", "10.20.30", "1.0.0-alpha.1", "1.0.0+build.5", "1.0.0-rc-1+x"}) {
    EXPECT_TRUE(check_semantic_version(good).ok()) << good;
  }
  for (std::string_view bad :
       {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.2.x", "1.2.3-", "1.2.3+", "1..3", "v1.2.3"}) {
    EXPECT_FALSE(check_semantic_version(bad).ok()) << bad;
  }
}

TEST(SettingsCheck, DevelopmentServerAndUpdateEndpoint) {
  EXPECT_TRUE(check_dev_url("http://localhost:1420").ok());
  EXPECT_TRUE(check_dev_url("http://127.0.0.1:1420/").ok());
  // Each fails for one reason: no scheme, no port, no host, a port above 65535, and https in place
  // of http.
  for (std::string_view bad :
       {"localhost:1420", "http://localhost", "http://:1420", "http://h:99999", "https://h:1"}) {
    EXPECT_FALSE(check_dev_url(bad).ok()) << bad;
  }
  EXPECT_TRUE(check_update_endpoint("https://updates.example.org/updates/latest.json").ok());
  EXPECT_TRUE(check_update_endpoint("https://127.0.0.1:8443/updates/latest.json").ok());
  for (std::string_view bad :
       {"http://h/updates/latest.json", "https://h/latest.json", "https:///updates/latest.json",
        "https://h/a/updates/latest.json", "https://h/updates/latest.json?x"}) {
    EXPECT_FALSE(check_update_endpoint(bad).ok()) << bad;
  }
}

TEST(SettingsCheck, UpdatePublicKey) {
  EXPECT_TRUE(check_update_pubkey("").ok());
  std::string good =
      base64_encode(pubkey_file("untrusted comment: minisign public key 8F0AC1C25A0C4D92"));
  ASSERT_EQ(good.size(), 152u);
  EXPECT_TRUE(check_update_pubkey(good).ok());
  // minisign drops the leading zeros of the key id in the comment: a shorter file, as written
  for (std::string_view id : {"AC1C25A0C4D92A", "A0C4D92", "A"}) {
    std::string shorter =
        base64_encode(pubkey_file("untrusted comment: minisign public key " + std::string(id)));
    EXPECT_LT(shorter.size(), 152u) << id;
    EXPECT_TRUE(check_update_pubkey(shorter).ok()) << id;
  }
  // In turn: a wrong comment prefix, a wrong algorithm letter, a cut that loses the end of the key
  // line, data after the padding, and characters outside base64.
  for (const std::string& bad : {
           base64_encode(pubkey_file("a comment without the prefix xxxxxxxxxxxxxxxxxxxxxxxxx")),
           base64_encode(
               pubkey_file("untrusted comment: minisign public key 8F0AC1C25A0C4D92", 42, 'x')),
           good.substr(0, 148),
           good + "AAAA",
           std::string(152, '*'),
       }) {
    EXPECT_FALSE(check_update_pubkey(bad).ok()) << bad;
  }
}

}  // namespace
}  // namespace tessarin::manifest
