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
#include "calls/call_session_service.h"
#include "calls/requests.h"
#include "common/command_binding.h"
#include "common/command_row.h"

namespace tessarin::calls {

// The service holds nothing but a reference to the call state, so it can be built for a command
// and dropped afterwards; keys persist in env.state.calls.
template <typename Env>
CallKeyService call_keys(Env& env) {
  return CallKeyService(env.state.calls);
}

// The application handle is passed on by reference to the event pump, which keeps running after
// this service object is gone. It must therefore outlive the session, not just the command.
template <typename Env>
CallSessionService call_session(Env& env) {
  return CallSessionService(env.state.calls, env.app);
}

// Rows that may block are kAsync. That includes set_muted and get_state, which look quick but wait
// for the session lock, and a disconnect holds that lock while its room closes. The capability row
// has no factory because it binds a free function. The array's type is deduced, so every row must
// have the same type.
template <typename Env>
constexpr auto command_rows() {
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
      bound<Env, &call_session<Env>, &CallSessionService::start,
            Arg<"request", CallSessionStartRequest>>("call_session_start", RunMode::kAsync),
      bound<Env, &call_session<Env>, &CallSessionService::set_muted,
            Arg<"request", CallSessionMuteRequest>>("call_session_set_muted", RunMode::kAsync),
      bound<Env, &call_session<Env>, &CallSessionService::disconnect>("call_session_disconnect",
                                                                      RunMode::kAsync),
      bound<Env, &call_session<Env>, &CallSessionService::get_state,
            Arg<"request", CallSessionGetStateRequest>>("call_session_get_state", RunMode::kAsync),
  };
}

}  // namespace tessarin::calls
