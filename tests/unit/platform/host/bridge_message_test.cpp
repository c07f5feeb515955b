/*
 * Checks both directions of the text exchanged between the page and the host. Incoming text goes
 * through parse_bridge_message, which demands the launch secret and then yields a command with its
 * arguments or an exact error string. parse_plugin_command splits a plugin command's name into its
 * two parts, while answer_text and event_script build what goes back to the page. The tests share
 * only the constant secret and the helpers that assemble message text, so they can run in any
 * order.
 */
#include "platform/host/bridge_message.h"

#include <gtest/gtest.h>

namespace tessarin::platform {
namespace {

const std::string kSecret(64, 'a');

// The rest is pasted in unescaped, so callers pass bare object members without the outer braces:
// secret "s" and rest "cmd":"x" give {"secret":"s","cmd":"x"}. Text that is deliberately broken or
// lacks a secret has to be written out by hand instead.
std::string message(std::string_view secret, std::string_view rest) {
  return "{\"secret\":\"" + std::string(secret) + "\"," + std::string(rest) + "}";
}

TEST(BridgeMessage, ReadsTheCommandAndKeepsTheArgumentsAsSent) {
  auto call = parse_bridge_message(
      message(kSecret, R"("cmd":"crypto_encrypt","args":{"request":{"a":1,"b":[2]}},"raw":false)"),
      kSecret);
  ASSERT_TRUE(call.ok()) << call.error();
  EXPECT_EQ(call->command, "crypto_encrypt");
  // The name is carried inside the arguments as well, so code that is handed only those still
  // knows which command it serves.
  EXPECT_EQ(call->args.command, "crypto_encrypt");
  EXPECT_FALSE(call->args.raw_bytes);
  // Comparing dumped text pins the member order and shows that the payload is the value of args
  // alone, without cmd or raw.
  EXPECT_EQ(json::dump(call->args.payload.to_json()), R"({"request":{"a":1,"b":[2]}})");
}

// Depth 2 gives "[[]]", and depth 0 gives an empty string, which is no JSON value.
std::string nested_arrays(std::size_t depth) {
  return std::string(depth, '[') + std::string(depth, ']');
}

TEST(BridgeMessage, RefusesRepeatedKeysAndDeepNestingAnywhereInTheMessage) {
  const std::string too_deep =
      "invoke refused: malformed message: JSON nested deeper than 256 levels";
  const auto repeated = [](std::string_view key) {
    return "invoke refused: malformed message: duplicate key `" + std::string(key) + "`";
  };
  struct Case {
    std::string rest;
    std::string error;
  };
  // The repeats sit at the top level, in args, in nested objects and in a single array element, so
  // a check of the outermost object alone would not pass. The object around the arrays counts as a
  // level: 256 arrays make 257, the smallest depth refused. The "pad" row shows that the limit
  // also covers members other than cmd and args.
  const Case cases[] = {
      {R"("cmd":"crypto_ping","cmd":"local_store_wipe","args":{})", repeated("cmd")},
      {R"("cmd":"local_store_wipe","args":{},"raw":false,"cmd":"crypto_ping")", repeated("cmd")},
      {R"("cmd":"x","args":{"sessionHandle":"a","sessionHandle":"b"})", repeated("sessionHandle")},
      {R"("cmd":"x","args":{"request":{"deleteDek":false,"deleteDek":true}})",
       repeated("deleteDek")},
      {R"("cmd":"x","args":{"req":{"headers":[],"headers":[]}})", repeated("headers")},
      {R"("cmd":"x","args":{"l":[{"k":1},{"k":1,"k":2}]})", repeated("k")},
      {R"("cmd":"x","args":{},"raw":true,"raw":false)", repeated("raw")},
      {R"("cmd":"x","args":{"a":1,"a":2})", repeated("a")},
      {R"("cmd":"x","args":)" + nested_arrays(150000), too_deep},
      {R"("cmd":"x","args":{},"pad":)" + nested_arrays(1000000), too_deep},
      {R"("cmd":"x","args":)" + nested_arrays(256), too_deep},
  };
  for (const Case& c : cases) {
    auto call = parse_bridge_message(message(kSecret, c.rest), kSecret);
    // The deepest case is two million brackets long, so a failure prints only its start.
    ASSERT_FALSE(call.ok()) << c.rest.substr(0, 80);
    EXPECT_EQ(call.error(), c.error) << c.rest.substr(0, 80);
  }
  // The message itself is one level: 255 more are allowed, with keys reused across objects.
  auto deepest =
      parse_bridge_message(message(kSecret, R"("cmd":"x","args":)" + nested_arrays(255)), kSecret);
  ASSERT_TRUE(deepest.ok()) << deepest.error();
  EXPECT_TRUE(parse_bridge_message(
                  message(kSecret, R"("cmd":"x","args":{"a":{"cmd":1},"b":{"cmd":2}})"), kSecret)
                  .ok());
}

TEST(BridgeMessage, BytesPayloadCarriesNoArguments) {
  auto call =
      parse_bridge_message(message(kSecret, R"("cmd":"x","args":{"k":1},"raw":true)"), kSecret);
  ASSERT_TRUE(call.ok());
  // With raw set, the args that were sent are dropped: {"k":1} does not show up in the payload,
  // which is null.
  EXPECT_TRUE(call->args.raw_bytes);
  EXPECT_TRUE(call->args.payload.is_null());
}

TEST(BridgeMessage, RefusesMessagesWithoutTheLaunchSecret) {
  const std::string refused = "invoke refused: not the application's own page";
  const std::string malformed = "invoke refused: malformed message";
  struct Case {
    std::string text;
    std::string error;
  };
  // A secret that is wrong, one character short or long, absent or not a string gets the same
  // refusal, so the answer does not tell which it was. With the right secret, a missing or
  // non-string cmd is malformed. Text that does not parse adds the parser's own error, whereas an
  // array parses but is no message, so nothing is added.
  for (const Case& c : {
           Case{message(std::string(64, 'b'), R"("cmd":"x","args":{})"), refused},
           Case{message(kSecret.substr(1), R"("cmd":"x","args":{})"), refused},
           Case{message(kSecret + "a", R"("cmd":"x","args":{})"), refused},
           Case{R"({"cmd":"x","args":{}})", refused},
           Case{R"({"secret":5,"cmd":"x","args":{}})", refused},
           Case{message(kSecret, R"("args":{})"), malformed},
           Case{message(kSecret, R"("cmd":7,"args":{})"), malformed},
           Case{"not json", malformed + ": " + json::parse("not json").error()},
           Case{"[1,2]", malformed},
       }) {
    auto call = parse_bridge_message(c.text, kSecret);
    ASSERT_FALSE(call.ok()) << c.text;
    EXPECT_EQ(call.error(), c.error) << c.text;
  }
  EXPECT_FALSE(parse_bridge_message(R"({"secret":"","cmd":"x"})", "").ok())
      << "no secret, no calls";
}

TEST(BridgeMessage, PluginCommandNames) {
  auto notify = parse_plugin_command("plugin:notification|notify");
  ASSERT_TRUE(notify);
  EXPECT_EQ(notify->plugin, "notification");
  EXPECT_EQ(notify->command, "notify");
  auto install = parse_plugin_command("plugin:updater|download_and_install");
  ASSERT_TRUE(install);
  EXPECT_EQ(install->command, "download_and_install");
  // Both parts must be non-empty, the bar must be present and the prefix is case-sensitive.
  for (std::string_view other :
       {"shell_show_window", "plugin:", "plugin:notification", "plugin:|notify",
        "plugin:notification|", "Plugin:notification|notify"}) {
    EXPECT_FALSE(parse_plugin_command(other)) << other;
  }
}

TEST(BridgeMessage, AnswersAndEvents) {
  EXPECT_EQ(answer_text(CommandAnswer(json::Ordered(nullptr))), R"({"ok":null})");
  // Members keep the order they were given in, b before a, rather than being sorted.
  EXPECT_EQ(answer_text(CommandAnswer(json::Ordered{{"b", 1}, {"a", 2}})),
            R"({"ok":{"b":1,"a":2}})");
  EXPECT_EQ(answer_text(CommandAnswer(fail(std::string("Command x not found")))),
            R"({"err":"Command x not found"})");

  auto script = event_script("tessarin-tray-status", json::Ordered{{"status", "away"}});
  ASSERT_TRUE(script.ok());
  // The leading && makes the script do nothing in a page where the receiving object does not exist
  // yet.
  EXPECT_EQ(
      *script,
      R"(window.__TESSARIN__&&window.__TESSARIN__.emit("tessarin-tray-status",{"status":"away"});)");
  for (std::string_view good : {"call://event", "window://focus-changed", "a_b-c/d:e"}) {
    EXPECT_TRUE(valid_event_name(good)) << good;
  }
  // The event name is written between quotes inside the script, so a quote in it would end the
  // string early; spaces, non-ASCII letters and an empty name are refused too.
  for (std::string_view bad : {"", "a b", "x\");alert(1);(\"", "é"}) {
    EXPECT_FALSE(event_script(bad, nullptr).ok()) << bad;
  }
}

}  // namespace
}  // namespace tessarin::platform
