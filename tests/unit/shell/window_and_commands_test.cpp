/*
 * Checks what the shell does when its main window is closed and how its commands treat their
 * arguments. The window tests use the shared shell fixture: a command changes the shell state, the
 * close handler reads it, and the fake application records the outcome as window calls or exit
 * requests. The link tests need no fixture, only an opener that records the addresses it is given.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "lifecycle/markers.h"
#include "shell/commands.h"
#include "shell/main_window.h"
#include "shell_fixture.h"

namespace tessarin::shell {
namespace {

// The parse result is used unchecked, so json_text has to be valid JSON. Wrong types and missing
// fields are fine, and are what the command itself must refuse.
CommandArgs args_of(const char* command, const char* json_text) {
  auto parsed = json::parse(json_text);
  return {command, *parsed};
}

using Window = ShellTest;

TEST_F(Window, CloseWithCloseToTrayHidesAndCancels) {
  ASSERT_TRUE(
      shell_set_close_to_tray(shell_, args_of("shell_set_close_to_tray", R"({"enabled":true})"))
          .ok());
  // A true answer means that the close is cancelled: the window is hidden and no exit is
  // requested.
  EXPECT_TRUE(on_main_window_close_requested(context_));
  EXPECT_EQ(app_.window.calls, std::vector<std::string>{"hide"});
  EXPECT_TRUE(app_.exit_requests.empty());
}

TEST_F(Window, CloseWithoutCloseToTrayShutsDownGracefully) {
  // Turned on first and then off, so the test shows that a stored false takes effect and does not
  // merely rely on the starting value.
  ASSERT_TRUE(
      shell_set_close_to_tray(shell_, args_of("shell_set_close_to_tray", R"({"enabled":true})"))
          .ok());
  ASSERT_TRUE(
      shell_set_close_to_tray(shell_, args_of("shell_set_close_to_tray", R"({"enabled":false})"))
          .ok());
  EXPECT_FALSE(on_main_window_close_requested(context_));
  EXPECT_EQ(app_.exit_requests, std::vector<int>{0});
  // The marker lies in the app data folder that the fixture redirects to a temporary directory.
  // Its text is "clean" once the close request has been handled.
  std::ifstream marker(dir_.path() / "app.tessarin.desktop" / lifecycle::kLifecycleMarkerFile);
  std::string text;
  marker >> text;
  EXPECT_EQ(text, "clean");
}

// The setting is switched on first so that a bad value taken for false would show. After "false"
// as text, 0, null and a missing field, it must still be on.
TEST_F(Window, CloseToTrayRejectsANonBoolean) {
  ASSERT_TRUE(
      shell_set_close_to_tray(shell_, args_of("shell_set_close_to_tray", R"({"enabled":true})"))
          .ok());
  for (const char* bad :
       {R"({"enabled":"false"})", R"({"enabled":0})", R"({"enabled":null})", R"({})"}) {
    auto answer = shell_set_close_to_tray(shell_, args_of("shell_set_close_to_tray", bad));
    ASSERT_FALSE(answer.ok()) << bad;
    EXPECT_TRUE(answer.error().starts_with(
        "invalid args `enabled` for command `shell_set_close_to_tray`: "))
        << answer.error();
  }
  EXPECT_TRUE(shell_.close_to_tray.load());
}

// Showing takes three window calls in a fixed order: show, unminimize, focus. The list is cleared
// before the attention command so that its single call stands alone.
TEST_F(Window, ShowAndAttentionCommands) {
  app_.window.visible = false;
  auto shown = shell_show_window(app_, args_of("shell_show_window", "{}"));
  ASSERT_TRUE(shown.ok());
  EXPECT_TRUE(shown->is_null());
  EXPECT_EQ(app_.window.calls, (std::vector<std::string>{"show", "unminimize", "focus"}));
  app_.window.calls.clear();
  auto attention = shell_new_message_attention(app_, args_of("shell_new_message_attention", "{}"));
  ASSERT_TRUE(attention.ok());
  EXPECT_TRUE(attention->is_null());
  EXPECT_EQ(app_.window.calls, std::vector<std::string>{"attention"});

  // Without a window both commands still succeed; there is just nothing to act on.
  app_.has_window = false;
  EXPECT_TRUE(shell_show_window(app_, args_of("shell_show_window", "{}")).ok());
  EXPECT_TRUE(shell_new_message_attention(app_, args_of("shell_new_message_attention", "{}")).ok());
}

class RecordingOpener final : public platform::LinkOpener {
 public:
  Status open(std::string_view url) override {
    // Recorded even when failure is set, so an empty list proves that open() was not called at
    // all.
    opened.emplace_back(url);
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
    // A new opener for each case keeps one address from showing up in the next case's list.
    RecordingOpener links;
    auto payload = json::Value::from_json(json::Ordered{{"url", c.url}});
    auto answer = open_external_url(links, {"open_external_url", payload});
    if (c.error != nullptr) {
      ASSERT_FALSE(answer.ok()) << c.url;
      EXPECT_EQ(answer.error(), c.error);
      EXPECT_TRUE(links.opened.empty()) << c.url;
    } else {
      ASSERT_TRUE(answer.ok()) << answer.error();
      EXPECT_TRUE(answer->is_null());
      EXPECT_EQ(links.opened, std::vector<std::string>{c.opened});
    }
  }
}

// The address passes the checks here, so the failure comes from the opener, and its text is
// prefixed with "open url: " to tell it from a refused address.
TEST(ExternalUrl, LauncherFailureIsReported) {
  RecordingOpener links;
  links.failure = "no handler";
  auto payload = json::Value::from_json(json::Ordered{{"url", "https://example.com/"}});
  auto answer = open_external_url(links, {"open_external_url", payload});
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error(), "open url: no handler");
}

}  // namespace
}  // namespace tessarin::shell
