// This subsystem's rows of the bridge contract (common/command_row.h). `Env` is the
// dispatcher's handler environment: env.state (the managed objects), env.platform (the platform
// services) and env.app (the application handle).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/command_binding.h"
#include "common/command_row.h"
#include "diagnostics/answers.h"
#include "diagnostics/self_tests.h"
#include "pairwise/requests.h"

namespace tessarin::diagnostics {

template <typename Env>
crypto::CryptoState& crypto_state(Env& env) {
  return env.state.crypto;
}

template <typename Env>
constexpr auto command_rows() {
  return std::array{
      bound<Env, &crypto_state<Env>, &ping_engine, Arg<"request", pairwise::CryptoPingRequest>>(
          "crypto_ping", RunMode::kSync),
      bound<Env, nullptr, &run_spike_roundtrip, Arg<"plaintext", std::string>>(
          "crypto_spike_roundtrip", RunMode::kSync),
      bound<Env, nullptr, &run_offline_roundtrip_demo, Arg<"plaintext", std::string>>(
          "crypto_offline_roundtrip_demo", RunMode::kSync),
  };
}

}  // namespace tessarin::diagnostics
