// This subsystem's rows of the bridge contract (common/command_row.h). `Env` is the
// dispatcher's handler environment: env.state (the managed objects), env.platform (the platform
// services) and env.app (the application handle).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "calls/answers.h"
#include "calls/call_key_service.h"
#include "calls/commands.h"
#include "calls/requests.h"
#include "common/command_binding.h"
#include "common/command_row.h"

namespace tessarin::calls {

template <typename Env>
CallKeyService call_keys(Env& env) {
  return CallKeyService(env.state.calls);
}

template <typename Env>
constexpr auto command_rows() {
  using Row = CommandRow<Env>;
  return std::array{
      bound<Env, nullptr, &media_capability>("call_media_capability", RunMode::kSync),
      bound<Env, &call_keys<Env>, &CallKeyService::install, Arg<"request", CallKeyInstallRequest>>(
          "call_key_install", RunMode::kSync),
      bound<Env, &call_keys<Env>, &CallKeyService::generate,
            Arg<"request", CallKeyGenerateRequest>>("call_key_generate", RunMode::kSync),
      bound<Env, &call_keys<Env>, &CallKeyService::clear, Arg<"request", CallKeyClearRequest>>(
          "call_key_clear", RunMode::kSync),
      bound<Env, &call_keys<Env>, &CallKeyService::wait, Arg<"request", CallKeyWaitRequest>>(
          "call_key_wait", RunMode::kAsync),
      Row{"call_session_start", RunMode::kAsync, takes<Arg<"request", CallSessionStartRequest>>,
          answers<NativeCallSessionState>,
          [](Env& env, const CommandArgs& args) {
            return call_session_start(env.state.calls, env.app, args);
          }},
      Row{"call_session_set_muted", RunMode::kAsync, takes<Arg<"request", CallSessionMuteRequest>>,
          answers<void>,
          [](Env& env, const CommandArgs& args) {
            return call_session_set_muted(env.state.calls, env.app, args);
          }},
      Row{"call_session_disconnect", RunMode::kAsync, takes<>, answers<void>,
          [](Env& env, const CommandArgs& args) {
            return call_session_disconnect(env.state.calls, env.app, args);
          }},
      Row{"call_session_get_state", RunMode::kAsync,
          takes<Arg<"request", CallSessionGetStateRequest>>, answers<NativeCallSessionState>,
          [](Env& env, const CommandArgs& args) {
            return call_session_get_state(env.state.calls, env.app, args);
          }},
  };
}

}  // namespace tessarin::calls
