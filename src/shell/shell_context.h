// What the window and tray handlers reach: the two managed objects of the shell, the crypto
// state the graceful shutdown flushes, and the application.
#pragma once

#include "common/app_handle.h"
#include "engine/crypto_state.h"
#include "lifecycle/lifecycle_state.h"
#include "shell/shell_state.h"

namespace tessarin::shell {

struct ShellContext {
  ShellState& shell;
  lifecycle::LifecycleState& lifecycle;
  crypto::CryptoState& crypto;
  AppHandle& app;
};

}  // namespace tessarin::shell
