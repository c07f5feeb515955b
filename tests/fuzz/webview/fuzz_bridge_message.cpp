// Feeds arbitrary bytes to the reader of the page's bridge messages: every input is either one
// call with a command name and arguments that hold no repeated key and no nesting past the
// reader's limit, or an "invoke refused: " text; never a crash, a hang or an exception.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/json_value.h"
#include "platform/host/bridge_message.h"

using namespace tessarin;

namespace {

// The secret the seed corpus carries.
const std::string kSecret(64, 's');

void check(bool condition) {
  if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto call = platform::parse_bridge_message(text, kSecret);
  if (!call.ok()) {
    check(call.error().rfind("invoke refused: ", 0) == 0);
    return 0;
  }
  check(call->args.command == call->command);
  // What the dispatcher is handed survives a copy and a round trip through the strict reader.
  const json::Value copy = call->args.payload;
  const std::string dumped = json::dump(copy.to_json());
  if (!call->args.raw_bytes) {
    auto again = json::parse(dumped, json::RepeatedKeys::kRefuse);
    check(again.ok());
  }
  (void)platform::parse_plugin_command(call->command);
  (void)platform::answer_text(CommandAnswer(copy.to_json()));
  (void)platform::answer_text(CommandAnswer(fail(call->command)));
  return 0;
}
