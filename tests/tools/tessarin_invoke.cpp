// Headless command harness. Reads one invocation per line on standard input,
//   {"cmd": NAME, "args": {...}, "id": optional}
// runs it through the program's dispatcher with the real subsystems, and prints one line per
// answer, {"ok": value} or {"err": "text"} (with "id" when the input gave one). A line that is
// not one JSON object, repeats a key or nests deeper than the JSON reader allows runs nothing
// and is answered {"err": "harness: not a JSON object: ..."}. Events are
// printed as {"event": NAME, "payload": value}. By default each invocation is answered before
// the next line is read; with --concurrent every line is dispatched at once and answers are
// printed as they come.
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>

#include "app/dispatcher.h"
#include "platform/credentials/system_credential_store.h"
#include "platform/links/system_link_opener.h"
#include "platform/media_room/livekit/livekit_client.h"
#include "tools/headless_app.h"

using namespace tessarin;

namespace {

void print_line(const json::Ordered& line) {
  std::string text = json::dump(line) + "\n";
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

json::Ordered answer_line(const CommandAnswer& answer, const json::Ordered& id) {
  json::Ordered line = json::Ordered::object();
  if (!id.is_null()) line["id"] = id;
  if (answer.ok()) {
    line["ok"] = answer.value();
  } else {
    line["err"] = answer.error();
  }
  return line;
}

}  // namespace

int main(int argc, char** argv) {
  bool concurrent = argc > 1 && std::strcmp(argv[1], "--concurrent") == 0;
  // The application outlives the managed state: a call's event pump may emit until the state
  // is dropped.
  tools::HeadlessApp headless;
  app::ManagedState state;
  state.calls.media = platform::media::make_livekit_client(platform::media::livekit_warning_log());
  auto credentials = platform::make_system_credential_store();
  auto links = platform::make_system_link_opener();
  app::PlatformServices services{*credentials, *links};
  app::CommandEnv env{state, headless, services};

  int pending = 0;
  std::string input;
  while (std::getline(std::cin, input)) {
    if (input.find_first_not_of(" \t\r") == std::string::npos) continue;
    // As the web view's bridge does: a key repeated anywhere in the line refuses it whole.
    auto parsed = json::parse(input, json::RepeatedKeys::kRefuse);
    if (!parsed.ok() || !parsed->is_object()) {
      print_line(
          {{"err", "harness: not a JSON object: " + (parsed.ok() ? input : parsed.error())}});
      continue;
    }
    const json::Value* cmd = parsed->find("cmd");
    const json::Value* args = parsed->find("args");
    const json::Value* id_value = parsed->find("id");
    json::Ordered id = id_value != nullptr ? id_value->to_json() : json::Ordered(nullptr);
    if (cmd == nullptr || cmd->kind != json::Value::Kind::kString) {
      print_line({{"err", "harness: missing \"cmd\""}});
      continue;
    }
    app::Invocation invocation;
    invocation.name = cmd->text;
    invocation.args.payload =
        args != nullptr ? *args : json::Value::from_json(json::Ordered::object());
    const json::Value* raw = parsed->find("rawBytes");
    invocation.args.raw_bytes =
        raw != nullptr && raw->kind == json::Value::Kind::kBool && raw->boolean;
    auto answered = std::make_shared<bool>(false);
    invocation.respond = [id, answered, &pending](CommandAnswer answer) {
      print_line(answer_line(answer, id));
      *answered = true;
      --pending;
    };
    ++pending;
    std::string name = invocation.name;
    if (!app::dispatch_command(env, std::move(invocation))) {
      --pending;
      print_line(answer_line(CommandAnswer(fail(tessarin::command_not_found(name))), id));
      continue;
    }
    if (!concurrent) headless.run_until([answered] { return *answered; });
  }
  headless.run_until([&pending] { return pending == 0; });
  return headless.exit_code().value_or(0);
}
