#include "app/startup/lifecycle_hooks.h"

#include "context/embedded_assets.h"
#include "lifecycle/boot_status.h"
#include "platform/tray/system_tray.h"
#include "platform/webview/png_image.h"
#include "shell/main_window.h"
#include "shell/tray.h"

namespace tessarin::app {
namespace {

shell::ShellContext shell_context(AppHandle& app, ManagedState& state) {
  return {state.shell, state.lifecycle, state.crypto, app};
}

// The configured default window icon, else the embedded 128 x 128 PNG; none when neither is
// usable.
std::optional<RgbaImage> tray_image(const context::AppContext& context) {
  if (context.default_window_icon && context.default_window_icon->well_formed()) {
    return context.default_window_icon;
  }
  auto decoded = platform::decode_png(context::embedded_window_icon_png());
  if (!decoded.ok()) return std::nullopt;
  return std::move(decoded.value());
}

}  // namespace

LifecycleHooks default_lifecycle_hooks() {
  LifecycleHooks hooks;
  hooks.build_tray = [](AppHandle& app, ManagedState& state,
                        const context::AppContext& context) -> Status {
    auto provider = platform::make_system_tray_provider();
    return shell::build_tray(shell_context(app, state), *provider, tray_image(context));
  };
  hooks.compute_boot_status = [](ManagedState& state) -> Status {
    auto status = lifecycle::compute_boot_status(state.lifecycle);
    if (!status.ok()) return fail(std::move(status).error());
    return {};
  };
  hooks.on_window_event = [](AppHandle& app, ManagedState& state, std::string_view label,
                             platform::WindowEvent& event) {
    if (label != "main" || event.kind != platform::WindowEvent::Kind::kCloseRequested) return;
    event.prevent_close = shell::on_main_window_close_requested(shell_context(app, state));
  };
  return hooks;
}

}  // namespace tessarin::app
