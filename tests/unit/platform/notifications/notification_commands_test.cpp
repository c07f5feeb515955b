/*
 * Sends notification commands as JSON text through run_notification_command() to a fake notifier,
 * and compares the answer or the error text literally. One table covers the accepted and refused
 * argument shapes while a single notifier collects what got through, so its record is checked once
 * after the loop. A separate test makes the notifier itself fail.
 */
#include "platform/notifications/notification_commands.h"

#include <gtest/gtest.h>

namespace tessarin::platform {
namespace {

// Grants every permission request and records what it is asked to show. With failure set, show()
// reports that text instead of success.
class FakeNotifier final : public DesktopNotifier {
 public:
  Result<bool> is_permission_granted() override { return true; }
  Result<NotificationPermission> permission_state() override {
    return NotificationPermission::kGranted;
  }
  Result<NotificationPermission> request_permission() override {
    return NotificationPermission::kGranted;
  }
  Status show(const Notification& notification) override {
    // Recorded before the failure check, so a notification that fails to show still appears in the
    // list.
    shown.push_back(notification.title + "|" + notification.body);
    if (!failure.empty()) return fail(failure);
    return {};
  }
  Status cancel_all() override {
    ++cancels;
    return {};
  }
  std::vector<std::string> shown;
  int cancels = 0;
  std::string failure;
};

// Passes the bare command for the dispatch and the full plugin name along with the arguments; the
// error texts quote the full one. args must be valid JSON, as the parse result is used unchecked.
CommandAnswer run(FakeNotifier& notifier, const char* command, const char* args) {
  std::string full = std::string("plugin:notification|") + command;
  return run_notification_command(notifier, command, {full, *json::parse(args)});
}

TEST(NotificationCommands, AnswersThePluginCommands) {
  struct Case {
    const char* command;
    const char* args;
    const char* answer;  // JSON text, or the error text when it starts with "!"
  };
  // notify takes its fields inside "options", while show takes them at the top level. A missing
  // body is accepted, but a body of the wrong type is refused.
  const Case cases[] = {
      {"is_permission_granted", "{}", "true"},
      {"permission_state", "{}", "\"granted\""},
      {"check_permissions", "{}", "\"granted\""},
      {"request_permission", "{}", "\"granted\""},
      {"notify", R"({"options":{"title":"Ann","body":"hi <b>"}})", "null"},
      {"show", R"({"title":"Bob","body":"yo"})", "null"},
      {"notify", R"({"options":{"title":"Only title"}})", "null"},
      {"notify", R"({"options":{"title":"T","body":5}})",
       "!invalid args `body` for command `plugin:notification|notify`: invalid type: integer `5`, "
       "expected a string"},
      {"notify", R"({"options":"text"})",
       "!invalid args `options` for command `plugin:notification|notify`: expected a notification "
       "with a title and a body"},
      {"cancel", "{}", "null"},
      {"create_channel", R"({"id":"x"})", "!not supported: plugin:notification|create_channel"},
  };
  FakeNotifier notifier;
  for (const auto& c : cases) {
    auto answer = run(notifier, c.command, c.args);
    if (c.answer[0] == '!') {
      ASSERT_FALSE(answer.ok()) << c.command << " " << c.args;
      // Skips the "!" marker, so the comparison starts at the error text itself.
      EXPECT_EQ(answer.error(), c.answer + 1);
    } else {
      ASSERT_TRUE(answer.ok()) << c.command << ": " << answer.error();
      EXPECT_EQ(json::dump(*answer), c.answer) << c.command;
    }
  }
  // Three entries from five notify and show cases: the two with bad arguments were refused before
  // reaching the notifier. The missing body arrives as an empty string, which leaves "Only
  // title|", and the markup in "hi <b>" is passed on unchanged.
  EXPECT_EQ(notifier.shown, (std::vector<std::string>{"Ann|hi <b>", "Bob|yo", "Only title|"}));
  EXPECT_EQ(notifier.cancels, 1);
}

// The notifier's own error text becomes the answer as it is, with no prefix added.
TEST(NotificationCommands, ShowFailureIsTheAnswer) {
  FakeNotifier notifier;
  notifier.failure = "server gone";
  auto answer = run(notifier, "notify", R"({"options":{"title":"a","body":"b"}})");
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error(), "server gone");
}

}  // namespace
}  // namespace tessarin::platform
