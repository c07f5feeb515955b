// tessarin_desktop_update_feed: the desktop program for the end-to-end test of the self-updater.
// It is tessarin_desktop with the update feed, the verification key and the certificate
// authority taken from the environment, so a test can serve a feed on 127.0.0.1 signed with a
// key made at test time:
//   TESSARIN_TEST_UPDATE_ENDPOINT  the feed's https URL (path /updates/latest.json)
//   TESSARIN_TEST_UPDATE_PUBKEY    base64 of the minisign public key file
//   TESSARIN_TEST_UPDATE_CA_FILE   a PEM file of certificate authorities to trust instead
//   --automation                   accept WebDriver automation sessions
// Built only with the tests; the shipped program has no such override.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/startup/startup.h"

namespace {

std::string env_or_empty(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

}  // namespace

int main(int argc, char** argv) {
  tessarin::app::StartupOptions options;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--automation") == 0) options.automation = true;
  }
  tessarin::app::UpdateFeedOverride feed{
      .endpoint = env_or_empty("TESSARIN_TEST_UPDATE_ENDPOINT"),
      .pubkey = env_or_empty("TESSARIN_TEST_UPDATE_PUBKEY"),
      .ca_file = std::nullopt,
  };
  if (feed.endpoint.empty() || feed.pubkey.empty()) {
    std::fputs("TESSARIN_TEST_UPDATE_ENDPOINT and TESSARIN_TEST_UPDATE_PUBKEY must be set\n",
               stderr);
    return 2;
  }
  if (std::string ca = env_or_empty("TESSARIN_TEST_UPDATE_CA_FILE"); !ca.empty()) feed.ca_file = ca;
  options.update_feed = std::move(feed);
  return tessarin::app::run(options, tessarin::app::default_lifecycle_hooks());
}
