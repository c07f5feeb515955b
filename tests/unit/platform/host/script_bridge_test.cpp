/*
 * Follows commands through the bridge to whoever answers them, using plugins and a handler that
 * only record what reached them. Names of the plugin form go to the matching plugin if the
 * manifest's grant allows the calling window, and other names go to the general handler. The tests
 * compare both the answers and the recorded calls, so a command that reached the wrong side is
 * noticed. The launch secret, the thread check and PNG decoding are tested here as well.
 */
#include "platform/host/script_bridge.h"

#include <gtest/gtest.h>

#include <thread>

#include "manifest/app_manifest.h"
#include "platform/host/launch_secret.h"
#include "platform/host/png_image.h"

namespace tessarin::platform {
namespace {

// Notes the short command beside the full name found in the arguments, then answers true before
// invoke returns.
class RecordingPlugin final : public HostPlugin {
 public:
  explicit RecordingPlugin(std::string name) : name_(std::move(name)) {}
  std::string_view name() const override { return name_; }
  void invoke(std::string_view command, const CommandArgs& args, PluginResponder respond) override {
    calls.push_back(std::string(command) + " as " + args.command);
    respond(json::Ordered(true));
  }
  std::vector<std::string> calls;

 private:
  std::string name_;
};

// The bridge gets pointers to these plugins and a handler that captures this, so the fixture must
// outlive every bridge made from it and must not be moved meanwhile.
struct Fixture {
  manifest::AppManifest context =
      manifest::build_app_manifest(manifest::embedded_asset_table()).value();
  RecordingPlugin notification{"notification"};
  RecordingPlugin updater{"updater"};
  std::vector<std::string> commands;
  bool known = true;

  ScriptBridge bridge(std::string label = "main") {
    return ScriptBridge(
        context, SecureString(std::string(64, 's')),
        [this](std::string name, CommandArgs args, CommandResponder respond) {
          commands.push_back(name + " as " + args.command);
          // Returning false without responding tells the bridge that no such command exists; the
          // bridge then has to send the error answer itself.
          if (!known) return false;
          respond(json::Ordered("done"));
          return true;
        },
        {&notification, &updater}, std::move(label));
  }
};

// The responder writes into a local vector, which works because the recording plugins and the
// handler answer before route returns; a later answer would touch a destroyed vector. Collecting
// into a vector also exposes a missing or a second answer.
std::vector<CommandAnswer> route(ScriptBridge& bridge, std::string name) {
  std::vector<CommandAnswer> answers;
  // The arguments go in without a command name, so the full names the tests find recorded were
  // filled in by the bridge.
  bridge.route(std::move(name), CommandArgs{},
               [&answers](CommandAnswer answer) { answers.push_back(answer); });
  return answers;
}

// No answer, several answers or a success yield the placeholder, which matches no expected error
// text.
std::string error_of(const std::vector<CommandAnswer>& answers) {
  return answers.size() == 1 && !answers[0].ok() ? answers[0].error() : "<not one error>";
}

TEST(ScriptBridge, PluginCommandsReachTheirPluginUnderTheirFullName) {
  Fixture f;
  ScriptBridge bridge = f.bridge();
  EXPECT_TRUE(route(bridge, "plugin:notification|notify").at(0).ok());
  EXPECT_TRUE(route(bridge, "plugin:updater|download_and_install").at(0).ok());
  EXPECT_EQ(f.notification.calls,
            (std::vector<std::string>{"notify as plugin:notification|notify"}));
  EXPECT_EQ(
      f.updater.calls,
      (std::vector<std::string>{"download_and_install as plugin:updater|download_and_install"}));
  EXPECT_TRUE(f.commands.empty());
}

TEST(ScriptBridge, UnknownPluginsAndCommandsAreNotFound) {
  Fixture f;
  ScriptBridge bridge = f.bridge();
  // These are a known plugin without that command, a plugin that is not registered, and a known
  // command with a trailing space, which is not trimmed away.
  for (std::string name :
       {"plugin:notification|execute", "plugin:fs|read_file", "plugin:updater|check "}) {
    EXPECT_EQ(error_of(route(bridge, name)), "Command " + name + " not found");
  }
  EXPECT_TRUE(f.notification.calls.empty() && f.updater.calls.empty() && f.commands.empty());
}

TEST(ScriptBridge, TheGrantDecidesWhichWindowMayCallPlugins) {
  Fixture f;
  ScriptBridge other_window = f.bridge("settings");
  EXPECT_EQ(error_of(route(other_window, "plugin:notification|notify")),
            "plugin:notification|notify not allowed on window settings");
  // The grant is narrowed before the second bridge is built. The updater is still registered, so
  // its refusal comes from the permissions, and notification commands keep working.
  f.context.grants[0].permissions = {"core:default", "notification:default"};
  ScriptBridge no_updater = f.bridge();
  EXPECT_EQ(error_of(route(no_updater, "plugin:updater|check")),
            "plugin:updater|check not allowed on window main");
  EXPECT_TRUE(route(no_updater, "plugin:notification|cancel").at(0).ok());
}

TEST(ScriptBridge, OtherCommandsGoToTheHandlerAndUnknownOnesAreNotFound) {
  Fixture f;
  ScriptBridge bridge = f.bridge();
  auto answers = route(bridge, "shell_show_window");
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].value(), "done");
  f.known = false;
  EXPECT_EQ(error_of(route(bridge, "nope")), "Command nope not found");
  // The unknown name is recorded too: the bridge has no list of these commands and learns from the
  // handler that one does not exist.
  EXPECT_EQ(f.commands,
            (std::vector<std::string>{"shell_show_window as shell_show_window", "nope as nope"}));
}

TEST(LaunchSecret, SixtyFourHexDigitsFreshEachTime) {
  auto first = make_launch_secret();
  auto second = make_launch_secret();
  ASSERT_TRUE(first.ok() && second.ok());
  EXPECT_EQ(first->str().size(), 64u);
  EXPECT_EQ(first->str().find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(first->str(), second->str());
}

#if defined(TESSARIN_THREAD_CHECKS) && TESSARIN_THREAD_CHECKS
// The build of the tests checks every call into WebKit: from any thread but the one holding the
// default main context (the program's main thread) it aborts and names the call site.
TEST(ScriptBridgeDeathTest, TouchingWebKitOffTheMainThreadAborts) {
  Fixture f;
  ScriptBridge bridge = f.bridge();
  WebKitUserContentManager* manager = webkit_user_content_manager_new();
  // Owning the default context makes this thread count as the main one, so the thread started
  // below is the wrong one.
  ASSERT_TRUE(g_main_context_acquire(g_main_context_default()));
  // The death test runs its statement in a child process, so the abort leaves this process and its
  // manager usable for the attach that follows.
  EXPECT_DEATH(std::thread([&] { (void)bridge.attach(manager); }).join(),
               "thread check: bridge: the page's scripts ran on a thread other than the main "
               "thread");
  EXPECT_TRUE(bridge.attach(manager).ok());
  g_main_context_release(g_main_context_default());
  g_object_unref(manager);
}
#endif

TEST(PngImage, DecodesTheEmbeddedIconAndReportsGarbage) {
  auto icon = decode_png(manifest::embedded_window_icon_png());
  ASSERT_TRUE(icon.ok()) << icon.error();
  EXPECT_EQ(icon->width, 128u);
  EXPECT_EQ(icon->height, 128u);
  EXPECT_TRUE(icon->well_formed());
  // Five bytes are fewer than the eight of a PNG signature, so decoding must fail with a message.
  const std::uint8_t garbage[] = {1, 2, 3, 4, 5};
  auto bad = decode_png(garbage);
  ASSERT_FALSE(bad.ok());
  EXPECT_FALSE(bad.error().empty());
}

}  // namespace
}  // namespace tessarin::platform
