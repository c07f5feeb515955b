// This subsystem's rows of the bridge contract (common/command_row.h). `Env` is the
// dispatcher's handler environment: env.state (the managed objects), env.platform (the platform
// services) and env.app (the application handle).
#pragma once

#include <array>

#include "calls/commands.h"
#include "common/command_row.h"

namespace tessarin::calls {

template <typename Env>
constexpr auto command_rows() {
  using Row = CommandRow<Env>;
  return std::array{
      Row{"call_media_capability", RunMode::kSync, "", "object",
          [](Env& env, const CommandArgs& args) {
            return call_media_capability(env.state.calls, args);
          }},
      Row{"call_key_install", RunMode::kSync, "request: CallKeyInstallRequest", "null",
          [](Env& env, const CommandArgs& args) {
            return call_key_install(env.state.calls, args);
          }},
      Row{"call_key_generate", RunMode::kSync, "request: CallKeyGenerateRequest", "object",
          [](Env& env, const CommandArgs& args) {
            return call_key_generate(env.state.calls, args);
          }},
      Row{"call_key_clear", RunMode::kSync, "request: CallKeyClearRequest", "null",
          [](Env& env, const CommandArgs& args) { return call_key_clear(env.state.calls, args); }},
      Row{"call_key_wait", RunMode::kAsync, "request: CallKeyWaitRequest", "object",
          [](Env& env, const CommandArgs& args) { return call_key_wait(env.state.calls, args); }},
      Row{"call_session_start", RunMode::kAsync, "request: CallSessionStartRequest", "object",
          [](Env& env, const CommandArgs& args) {
            return call_session_start(env.state.calls, env.app, args);
          }},
      Row{"call_session_set_muted", RunMode::kAsync, "request: CallSessionMuteRequest", "object",
          [](Env& env, const CommandArgs& args) {
            return call_session_set_muted(env.state.calls, env.app, args);
          }},
      Row{"call_session_disconnect", RunMode::kAsync, "", "null",
          [](Env& env, const CommandArgs& args) {
            return call_session_disconnect(env.state.calls, env.app, args);
          }},
      Row{"call_session_get_state", RunMode::kAsync, "request: CallSessionGetStateRequest",
          "object",
          [](Env& env, const CommandArgs& args) {
            return call_session_get_state(env.state.calls, env.app, args);
          }},
  };
}

}  // namespace tessarin::calls
