/*
 * Answers four front-end commands with an error text that names the command. The two that take an
 * argument read it first, so a missing or mistyped one is reported instead of the not-implemented
 * answer.
 */
#include "shell/commands.h"

namespace tessarin::shell {
namespace {

CommandAnswer not_implemented(const CommandArgs& args) {
  return fail("not implemented: " + args.command);
}

}  // namespace

CommandAnswer open_external_url(platform::LinkOpener& /*links*/, const CommandArgs& args) {
  TRY_ASSIGN([[maybe_unused]] auto url, read_arg<std::string>(args, "url"));
  return not_implemented(args);
}

CommandAnswer shell_new_message_attention(AppHandle& /*app*/, const CommandArgs& args) {
  return not_implemented(args);
}

CommandAnswer shell_set_close_to_tray(shell::ShellState& /*state*/, const CommandArgs& args) {
  TRY_ASSIGN([[maybe_unused]] auto enabled, read_arg<bool>(args, "enabled"));
  return not_implemented(args);
}

CommandAnswer shell_show_window(AppHandle& /*app*/, const CommandArgs& args) {
  return not_implemented(args);
}

}  // namespace tessarin::shell
