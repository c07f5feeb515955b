/*
 * Fills the three start-up hooks with functions that forward to the desktop integration and
 * lifecycle code. The functions capture nothing: app and state arrive with each call, and the tray
 * and close hooks bundle them into a context on the spot. The tray's picture is settled here too,
 * before the tray is built.
 */
#include "app/startup/lifecycle_hooks.h"

#include "desktop_integration/main_window.h"
#include "desktop_integration/tray.h"
#include "lifecycle/boot_status.h"
#include "manifest/embedded_assets.h"
#include "platform/host/png_image.h"
#include "platform/tray/system_tray.h"

namespace tessarin::app {
namespace {

desktop_integration::DesktopContext desktop_context(AppHandle& app, ManagedState& state) {
  return {state.desktop, state.lifecycle, state.crypto, app};
}

// The configured default window icon, else the embedded 128 x 128 PNG; none when neither is
// usable.
std::optional<RgbaImage> tray_image(const manifest::AppManifest& manifest) {
  // An icon that is set but not well formed counts as missing, so the embedded PNG gets its turn.
  if (manifest.default_window_icon && manifest.default_window_icon->well_formed()) {
    return manifest.default_window_icon;
  }
  auto decoded = platform::decode_png(manifest::embedded_window_icon_png());
  // A failed decode is no error here: the tray is built without a picture, and the failure is not
  // logged.
  if (!decoded.ok()) return std::nullopt;
  return std::move(decoded.value());
}

}  // namespace

LifecycleHooks default_lifecycle_hooks() {
  LifecycleHooks hooks;
  hooks.build_tray = [](AppHandle& app, ManagedState& state,
                        const manifest::AppManifest& manifest) -> Status {
    auto provider = platform::make_system_tray_provider();
    return desktop_integration::build_tray(desktop_context(app, state), *provider,
                                           tray_image(manifest));
  };
  hooks.compute_boot_status = [](ManagedState& state) -> Status {
    auto status = lifecycle::compute_boot_status(state.lifecycle);
    // Success carries no value in the hook's type, so the computed status is dropped here and just
    // an error is passed on.
    if (!status.ok()) return fail(std::move(status).error());
    return {};
  };
  hooks.on_window_event = [](AppHandle& app, ManagedState& state, std::string_view label,
                             platform::WindowEvent& event) {
    // Other windows and other kinds of event leave `prevent_close` as it came.
    if (label != "main" || event.kind != platform::WindowEvent::Kind::kCloseRequested) return;
    event.prevent_close =
        desktop_integration::on_main_window_close_requested(desktop_context(app, state));
  };
  return hooks;
}

}  // namespace tessarin::app
