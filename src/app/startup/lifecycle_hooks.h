// What the lifecycle and desktop integration subsystems plug into start-up: the tray, the boot
// status and the main window's events. Start-up calls them; `default_lifecycle_hooks` wires the
// real ones.
#pragma once

#include <functional>
#include <string_view>

#include "app/managed_state.h"
#include "common/app_handle.h"
#include "common/result.h"
#include "manifest/app_manifest.h"
#include "platform/host/window_event.h"

namespace tessarin::app {

struct LifecycleHooks {
  // Builds the tray icon with its menu (the setup hook's step 2); an error aborts start-up.
  std::function<Status(AppHandle& app, ManagedState& state, const manifest::AppManifest& manifest)>
      build_tray;
  // Decides the boot status from the lifecycle markers, caches it in `LifecycleState` and
  // writes the "running" marker (step 3); an error is only logged.
  std::function<Status(ManagedState& state)> compute_boot_status;
  // Every event of a window (a close request may be cancelled with `prevent_close`).
  std::function<void(AppHandle& app, ManagedState& state, std::string_view label,
                     platform::WindowEvent& event)>
      on_window_event;
};

LifecycleHooks default_lifecycle_hooks();

}  // namespace tessarin::app
