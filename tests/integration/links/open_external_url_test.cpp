// Opens links through the desktop's real default-handler lookup, with a stub browser
// registered in a private XDG data folder that records the argument it was started with.
// The stub handles https only, so an http link shows the failure path.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "desktop_integration/commands.h"
#include "platform/links/system_link_opener.h"
#include "support/temp_dir.h"

namespace tessarin {
namespace {

namespace fs = std::filesystem;

// Runs the link opener against a private desktop setup and checks what a stub browser script wrote
// to a file. SetUp creates the script, its desktop entry and the default-handler list in a
// temporary folder, then points the XDG variables there before the first test starts. Because the
// stub runs as a separate process, tests poll its output through received_after instead of reading
// it once.
class StubBrowserEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    dir = std::make_unique<testing::TempDir>();
    const fs::path& root = dir->path();
    fs::create_directories(root / "data" / "applications");
    fs::create_directories(root / "config");
    record = root / "received.txt";
    fs::path script = root / "record-url";
    // Quoting "$1" keeps the link in one piece, and only the first argument is written. A link
    // split into several arguments would therefore be recorded cut short and fail the comparison.
    // Appending gives one line for each opening.
    std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << record.string() << "'\n";
    // The script needs the execute permission to be started as the handler.
    fs::permissions(script, fs::perms::owner_all);
    std::ofstream(root / "data" / "applications" / "tessarin-test-browser.desktop")
        << "[Desktop Entry]\nType=Application\nName=Test Browser\nExec=" << script.string()
        << " %u\nMimeType=x-scheme-handler/https;\nNoDisplay=true\n";
    std::ofstream(root / "config" / "mimeapps.list")
        << "[Default Applications]\nx-scheme-handler/https=tessarin-test-browser.desktop\n";
    // Before anything asks GLib for these folders: it keeps the first answer.
    ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    ::setenv("XDG_DATA_DIRS", (root / "data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    ::setenv("XDG_CONFIG_DIRS", (root / "config").c_str(), 1);
  }
  void TearDown() override { dir.reset(); }

  // Static, so that tests and received_after can reach the folder without holding the environment
  // object, which GoogleTest owns.
  static inline std::unique_ptr<testing::TempDir> dir;
  static inline fs::path record;
};
// Registered during static initialization, so SetUp runs before the first test. GoogleTest deletes
// the object.
[[maybe_unused]] auto* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new StubBrowserEnvironment);

// Returns what was recorded once there are at least `count` lines, or whatever is there after 10
// seconds, so callers must check the size. A file that doesn't exist yet reads as no lines.
std::vector<std::string> received_after(std::size_t count) {
  std::vector<std::string> lines;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    lines.clear();
    std::ifstream in(StubBrowserEnvironment::record);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    if (lines.size() >= count) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return lines;
}

Status open(platform::LinkOpener& links, const std::string& url) {
  return desktop_integration::open_external_url(links, url);
}

TEST(OpenExternalUrl, LinkReachesTheBrowserAsOneUninterpretedArgument) {
  auto links = platform::make_system_link_opener();
  fs::path canary = StubBrowserEnvironment::dir->path() / "canary";
  // If a shell interpreted this link, the touch command would create the canary file. ${IFS}
  // stands in for the space that command needs, so the link itself contains none.
  const std::string tricky = "https://example.com/search?q=a&b=c|d^e%PATH%;echo`id`$(touch${IFS}" +
                             canary.string() + ")&&x||y";
  // One at a time: each opening starts its own handler process.
  auto first = open(*links, "HTTPS://EXAMPLE.COM");
  ASSERT_TRUE(first.ok()) << first.error();
  ASSERT_EQ(received_after(1).size(), 1u);
  auto second = open(*links, tricky);
  ASSERT_TRUE(second.ok()) << second.error();

  auto lines = received_after(2);
  ASSERT_EQ(lines.size(), 2u);
  // The browser gets the parsed form of the link: scheme and host in lower case, and "/" as the
  // path.
  EXPECT_EQ(lines[0], "https://example.com/");
  EXPECT_EQ(lines[1], tricky);
  EXPECT_FALSE(fs::exists(canary));
}

// The stub is registered for https alone, so looking up a handler for http finds none in the
// private folders.
TEST(OpenExternalUrl, NoHandlerIsReportedWithTheSystemText) {
  auto links = platform::make_system_link_opener();
  auto answer = open(*links, "http://example.com/");
  ASSERT_FALSE(answer.ok());
  EXPECT_TRUE(answer.error().starts_with("open url: ")) << answer.error();
  // Demands some text after the prefix without fixing its wording, which comes from the system.
  EXPECT_GT(answer.error().size(), std::string("open url: ").size());
}

TEST(OpenExternalUrl, RejectedLinksStartNothing) {
  auto links = platform::make_system_link_opener();
  // The first link fails in parsing; the other two parse but fail the scheme check.
  EXPECT_EQ(open(*links, "example.com").error(), "invalid url: relative URL without a base");
  EXPECT_EQ(open(*links, "mailto:a@example.com").error(), "scheme not allowed: mailto");
  EXPECT_EQ(open(*links, "file:///etc/passwd").error(), "scheme not allowed: file");
  // A handler starts asynchronously, so one started by mistake gets time to leave its trace.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(fs::exists(StubBrowserEnvironment::record));
}

}  // namespace
}  // namespace tessarin
