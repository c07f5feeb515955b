// What the window and tray handlers reach: the two managed objects of the desktop integration, the
// crypto state the graceful shutdown flushes, and the application.
#pragma once

#include "common/app_handle.h"
#include "desktop_integration/desktop_state.h"
#include "engine/crypto_state.h"
#include "lifecycle/lifecycle_state.h"

namespace tessarin::desktop_integration {

struct DesktopContext {
  DesktopState& desktop;
  lifecycle::LifecycleState& lifecycle;
  crypto::CryptoState& crypto;
  AppHandle& app;
};

}  // namespace tessarin::desktop_integration
