/*
 * Turns the text the page posts into a command call, and turns answers and events back into text
 * for the page. An incoming message is parsed strictly, then its secret is checked, and only then
 * are the command and its arguments read. Nothing here keeps state between calls.
 */
#include "platform/host/bridge_message.h"

#include <openssl/crypto.h>

namespace tessarin::platform {
namespace {

// A missing key and a value of the wrong kind both give null, so callers need one check for the
// two cases.
const json::Value* member(const json::Value& object, std::string_view key, json::Value::Kind kind) {
  const json::Value* value = object.find(key);
  return value != nullptr && value->kind == kind ? value : nullptr;
}

}  // namespace

Result<BridgeCall> parse_bridge_message(std::string_view text, std::string_view secret) {
  // The page's own script never repeats a key; a repeated one could make the command read
  // here differ from the one a later reader of the same text sees.
  auto parsed = json::parse(text, json::RepeatedKeys::kRefuse);
  if (!parsed.ok()) return fail("invoke refused: malformed message: " + parsed.error());
  if (!parsed->is_object()) return fail(std::string("invoke refused: malformed message"));
  const json::Value* sent_secret = member(*parsed, "secret", json::Value::Kind::kString);
  // The sizes must match first because CRYPTO_memcmp reads secret.size() bytes from both sides. An
  // empty expected secret is refused outright, since comparing zero bytes would succeed for an
  // empty one sent by the page.
  if (sent_secret == nullptr || secret.empty() || sent_secret->text.size() != secret.size() ||
      CRYPTO_memcmp(sent_secret->text.data(), secret.data(), secret.size()) != 0) {
    return fail(std::string("invoke refused: not the application's own page"));
  }
  const json::Value* cmd = member(*parsed, "cmd", json::Value::Kind::kString);
  if (cmd == nullptr) return fail(std::string("invoke refused: malformed message"));
  BridgeCall call;
  call.command = cmd->text;
  call.args.command = cmd->text;
  const json::Value* raw = member(*parsed, "raw", json::Value::Kind::kBool);
  // A missing or non-boolean "raw" counts as false. With raw set, "args" is left out of the
  // payload even when the message has it.
  call.args.raw_bytes = raw != nullptr && raw->boolean;
  const json::Value* args = parsed->find("args");
  if (args != nullptr && !call.args.raw_bytes) call.args.payload = *args;
  return call;
}

// The returned names are views into `name`, so its characters must outlive the result.
std::optional<PluginCommand> parse_plugin_command(std::string_view name) {
  constexpr std::string_view kPrefix = "plugin:";
  if (name.substr(0, kPrefix.size()) != kPrefix) return std::nullopt;
  std::string_view rest = name.substr(kPrefix.size());
  std::size_t bar = rest.find('|');
  // Both names must be non-empty: "plugin:|x" fails with the bar at 0, and "plugin:ab|" fails
  // because 2 + 1 equals the size of "ab|". Only the first bar splits, so "plugin:a|b|c" gives "a"
  // and "b|c".
  if (bar == std::string_view::npos || bar == 0 || bar + 1 == rest.size()) return std::nullopt;
  return PluginCommand{rest.substr(0, bar), rest.substr(bar + 1)};
}

std::string answer_text(const CommandAnswer& answer) {
  if (answer.ok()) {
    // The same text as a dump of {"ok": value}, without copying the value into that object
    // first (an answer may hold a conversation's whole history).
    std::string value = json::dump(answer.value());
    std::string text;
    // The wrapper adds 7 characters: 6 for the opening {"ok": and 1 for the closing brace.
    text.reserve(value.size() + 7);
    text += "{\"ok\":";
    text += value;
    text += '}';
    return text;
  }
  json::Ordered reply = json::Ordered::object();
  reply["err"] = answer.error();
  return json::dump(reply);
}

bool valid_event_name(std::string_view name) {
  if (name.empty()) return false;
  // The ranges are spelled out so that the result doesn't depend on the locale; any byte of a
  // multi-byte UTF-8 character is refused.
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '-' || c == '/' || c == ':' || c == '_';
    if (!ok) return false;
  }
  return true;
}

Result<std::string> event_script(std::string_view name, const json::Ordered& payload) {
  if (!valid_event_name(name)) {
    return fail(std::string("only alphanumeric, '-', '/', ':', '_' permitted for event names"));
  }
  // The name is dumped as JSON to become a quoted string literal, and the payload becomes a
  // literal argument. The leading test makes the script do nothing on a page where the bridge
  // object isn't defined.
  return "window.__TESSARIN__&&window.__TESSARIN__.emit(" +
         json::dump(json::Ordered(std::string(name))) + "," + json::dump(payload) + ");";
}

}  // namespace tessarin::platform
