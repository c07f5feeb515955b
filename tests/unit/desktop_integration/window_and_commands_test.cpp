/*
 * Runs the window-closing, window-showing and link-opening functions against fakes that log what
 * they are asked to do, then compares those logs with the expected calls. The table tests build a
 * new fake world or opener for each row, so no log carries over between rows. For closing, the
 * outcome is read from three places: the window's calls, the exit requests and the marker file on
 * disk. For links, it is read from the answer and from the URLs that reached the opener.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "desktop_fixture.h"
#include "desktop_integration/commands.h"
#include "desktop_integration/main_window.h"
#include "lifecycle/markers.h"

namespace tessarin::desktop_integration {
namespace {

using Window = DesktopTest;

// Reads the first word of the lifecycle marker. A file that cannot be opened leaves the text
// empty, so "" also stands for no marker.
std::string marker_in(const std::filesystem::path& dir) {
  std::ifstream marker(dir / "app.tessarin.desktop" / lifecycle::kLifecycleMarkerFile);
  std::string text;
  marker >> text;
  return text;
}

// Closing hides the window only when close-to-tray is on and a tray host shows the icon, the
// one way back to a hidden window; every other close runs the graceful shutdown.
TEST(WindowClose, HidesOnlyWhileATrayHostCanBringTheWindowBack) {
  enum class TrayKind { kNone, kWithoutHost, kWithHost };
  struct Case {
    const char* name;
    bool close_to_tray;
    TrayKind tray;
    bool hidden;
  } cases[] = {
      {"close-to-tray, tray host", true, TrayKind::kWithHost, true},
      {"close-to-tray, tray without host", true, TrayKind::kWithoutHost, false},
      {"close-to-tray, no tray", true, TrayKind::kNone, false},
      {"no close-to-tray, tray host", false, TrayKind::kWithHost, false},
  };
  for (const Case& c : cases) {
    DesktopWorld world;
    DesktopState& desktop = world.desktop;
    tessarin::testing::FakeApp& app = world.app;
    // With kNone the world's tray member is left as it was built.
    if (c.tray != TrayKind::kNone) {
      auto tray = std::make_unique<FakeTray>();
      tray->host = c.tray == TrayKind::kWithHost;
      desktop.tray = std::move(tray);
    }
    ASSERT_TRUE(shell_set_close_to_tray(desktop, c.close_to_tray).ok()) << c.name;

    EXPECT_EQ(on_main_window_close_requested(world.context), c.hidden) << c.name;
    if (c.hidden) {
      EXPECT_EQ(app.window.calls, std::vector<std::string>{"hide"}) << c.name;
      EXPECT_TRUE(app.exit_requests.empty()) << c.name;
      EXPECT_EQ(marker_in(world.dir.path()), "") << c.name;
    } else {
      EXPECT_TRUE(app.window.calls.empty()) << c.name;
      // One request with code 0: the close asks the application to exit once and leaves the window
      // itself alone.
      EXPECT_EQ(app.exit_requests, std::vector<int>{0}) << c.name;
      EXPECT_EQ(marker_in(world.dir.path()), "clean") << c.name;
    }
  }
}

TEST_F(Window, ShowAndAttentionCommands) {
  app_.window.visible = false;
  ASSERT_TRUE(shell_show_window(app_).ok());
  EXPECT_EQ(app_.window.calls, (std::vector<std::string>{"show", "unminimize", "focus"}));
  app_.window.calls.clear();
  ASSERT_TRUE(shell_new_message_attention(app_).ok());
  EXPECT_EQ(app_.window.calls, std::vector<std::string>{"attention"});

  // Without a window both commands still report success.
  app_.has_window = false;
  EXPECT_TRUE(shell_show_window(app_).ok());
  EXPECT_TRUE(shell_new_message_attention(app_).ok());
}

class RecordingOpener final : public platform::LinkOpener {
 public:
  Status open(std::string_view url) override {
    opened.emplace_back(url);
    // The URL is recorded before the failure is returned, so a failed open still shows what was
    // asked for.
    if (!failure.empty()) return fail(failure);
    return {};
  }
  std::vector<std::string> opened;
  std::string failure;
};

TEST(ExternalUrl, ChecksBeforeOpening) {
  struct Case {
    const char* url;
    const char* error;  // nullptr: opened
    const char* opened;
  };
  const Case cases[] = {
      {"example.com", "invalid url: relative URL without a base", nullptr},
      {"mailto:someone@example.com", "scheme not allowed: mailto", nullptr},
      {"HTTPS://EXAMPLE.COM", nullptr, "https://example.com/"},
      {"http://example.com/a?b=1&c=2|3^4", nullptr, "http://example.com/a?b=1&c=2|3^4"},
  };
  for (const auto& c : cases) {
    RecordingOpener links;
    auto answer = open_external_url(links, c.url);
    if (c.error != nullptr) {
      ASSERT_FALSE(answer.ok()) << c.url;
      EXPECT_EQ(answer.error(), c.error);
      EXPECT_TRUE(links.opened.empty()) << c.url;
    } else {
      ASSERT_TRUE(answer.ok()) << answer.error();
      EXPECT_EQ(links.opened, std::vector<std::string>{c.opened});
    }
  }
}

TEST(ExternalUrl, LauncherFailureIsReported) {
  RecordingOpener links;
  links.failure = "no handler";
  auto answer = open_external_url(links, "https://example.com/");
  ASSERT_FALSE(answer.ok());
  // The opener's own text is kept, behind the prefix "open url: ".
  EXPECT_EQ(answer.error(), "open url: no handler");
}

}  // namespace
}  // namespace tessarin::desktop_integration
