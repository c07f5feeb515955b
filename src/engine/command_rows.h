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
#include "engine/answers.h"
#include "engine/local_store_engine.h"
#include "store/requests.h"

namespace tessarin::engine {

template <typename Env>
LocalStoreEngine local_store_engine(Env& env) {
  return LocalStoreEngine(env.state.crypto, env.platform.credentials);
}

template <typename Env>
constexpr auto command_rows() {
  return std::array{
      bound<Env, &local_store_engine<Env>, &LocalStoreEngine::open,
            Arg<"request", store::LocalStoreInitRequest>>("local_store_init", RunMode::kSync),
      bound<Env, &local_store_engine<Env>, &LocalStoreEngine::wipe,
            Arg<"request", store::LocalStoreWipeRequest>>("local_store_wipe", RunMode::kSync),
  };
}

}  // namespace tessarin::engine
