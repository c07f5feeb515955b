// The setup hook: runs once on the main thread when the event loop is ready, after the window
// "main" exists. Sets the window icon, builds the tray and computes the boot status.
#pragma once

#include <cstdint>
#include <span>

#include "app/managed_state.h"
#include "app/startup/lifecycle_hooks.h"
#include "common/app_handle.h"
#include "manifest/app_manifest.h"

namespace tessarin::app {

struct SetupInputs {
  AppHandle& app;
  ManagedState& state;
  const manifest::AppManifest& manifest;
  std::span<const std::uint8_t> embedded_icon_png;  // the 128 x 128 fallback icon
  const LifecycleHooks& hooks;
};

// Fails only with the tray's error.
Status setup_app(const SetupInputs& inputs);

}  // namespace tessarin::app
