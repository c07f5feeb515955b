// This subsystem's rows of the bridge contract (common/command_row.h). `Env` is the
// dispatcher's handler environment: env.state (the managed objects), env.platform (the platform
// services) and env.app (the application handle).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/command_row.h"
#include "diagnostics/answers.h"
#include "diagnostics/commands.h"
#include "pairwise/requests.h"

namespace tessarin::crypto {

template <typename Env>
constexpr auto diagnostics_command_rows() {
  using Row = CommandRow<Env>;
  return std::array{
      Row{"crypto_ping", RunMode::kSync, takes<Arg<"request", CryptoPingRequest>>,
          answers<PingResult>,
          [](Env& env, const CommandArgs& args) { return crypto_ping(env.state.crypto, args); }},
      Row{"crypto_spike_roundtrip", RunMode::kSync, takes<Arg<"plaintext", std::string>>,
          answers<SpikeRoundtripResult>,
          []([[maybe_unused]] Env& env, const CommandArgs& args) {
            return crypto_spike_roundtrip(args);
          }},
      Row{"crypto_offline_roundtrip_demo", RunMode::kSync, takes<Arg<"plaintext", std::string>>,
          answers<OfflineRoundtripResult>,
          []([[maybe_unused]] Env& env, const CommandArgs& args) {
            return crypto_offline_roundtrip_demo(args);
          }},
  };
}

}  // namespace tessarin::crypto
