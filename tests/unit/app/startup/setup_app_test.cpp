/*
 * Drives setup_app with a fake app and checks the order of its steps and how far each failure
 * reaches. Icon problems and a failed boot status are logged while setup still succeeds; a tray
 * failure ends setup with an error. run_setup turns a Scenario into settings on the fake and hooks
 * that record their calls, then returns the status, stderr text and steps. What happened to the
 * icon is read from the FakeApp the test passed in.
 */
#include "app/startup/setup_app.h"

#include <gtest/gtest.h>

#include "manifest/embedded_assets.h"
#include "support/fake_app.h"

namespace tessarin::app {
namespace {

using tessarin::testing::FakeApp;

struct SetupRun {
  Status status;
  std::string stderr_text;
  std::vector<std::string> steps;
};

// The defaults describe a run in which nothing fails, so a test names just the fields it changes.
struct Scenario {
  bool has_window = true;
  bool default_icon = true;
  // Icon width the fake window turns down. The icons used here are 32 (default) and 128
  // (embedded), so 0 refuses neither.
  std::uint32_t refuse_width = 0;
  std::vector<std::uint8_t> png;  // empty: the embedded icon
  bool tray_fails = false;
  bool boot_fails = false;
};

SetupRun run_setup(const Scenario& s, FakeApp& app) {
  ManagedState state;
  // Built anew for each run, so dropping the default icon below cannot leak into another scenario.
  manifest::AppManifest built_manifest =
      manifest::build_app_manifest(manifest::embedded_asset_table()).value();
  if (!s.default_icon) built_manifest.default_window_icon.reset();
  app.has_window = s.has_window;
  app.window.refuse_width = s.refuse_width;
  SetupRun run;
  LifecycleHooks hooks;
  hooks.build_tray = [&](AppHandle&, ManagedState&, const manifest::AppManifest&) -> Status {
    // Recorded before the failure is decided, so a hook that fails still appears in steps.
    run.steps.push_back("tray");
    if (s.tray_fails) return fail(std::string("no tray"));
    return {};
  };
  hooks.compute_boot_status = [&](ManagedState&) -> Status {
    run.steps.push_back("boot");
    if (s.boot_fails) return fail(std::string("marker folder: denied"));
    return {};
  };
  // Only a view of the bytes: s.png has to outlive the setup_app call, which it does as the caller
  // owns the scenario.
  std::span<const std::uint8_t> png =
      s.png.empty() ? manifest::embedded_window_icon_png() : std::span(s.png);
  ::testing::internal::CaptureStderr();
  run.status = setup_app(SetupInputs{app, state, built_manifest, png, hooks});
  run.stderr_text = ::testing::internal::GetCapturedStderr();
  return run;
}

TEST(SetupApp, DefaultIconThenTrayThenBootStatus) {
  FakeApp app;
  SetupRun run = run_setup({}, app);
  EXPECT_TRUE(run.status.ok());
  EXPECT_EQ(run.stderr_text, "");
  // Width 32 shows that the default icon was set, not the embedded one.
  EXPECT_EQ(app.window.icon_width, 32u);
  EXPECT_EQ(run.steps, (std::vector<std::string>{"tray", "boot"}));
}

TEST(SetupApp, WindowIconFallbacksAndTheirLines) {
  struct Case {
    const char* name;
    Scenario scenario;
    std::string line;
    std::uint32_t icon_width;
  };
  // With refuse_width 32 the default is refused and logged, then the embedded icon goes in, giving
  // 128. Having no default at all is not an error and logs nothing. A final width of 0 means no
  // icon was set.
  std::vector<Case> cases = {
      {"no default icon", {.default_icon = false}, "", 128},
      {"default refused",
       {.refuse_width = 32},
       "[tessarin] window icon: set default failed: refused\n",
       128},
      {"embedded refused",
       {.default_icon = false, .refuse_width = 128},
       "[tessarin] window icon: set embedded failed: refused\n",
       0},
      {"no main window",
       {.has_window = false},
       "[tessarin] window icon: main window not found\n",
       0},
  };
  for (const Case& c : cases) {
    FakeApp app;
    SetupRun run = run_setup(c.scenario, app);
    EXPECT_TRUE(run.status.ok()) << c.name;
    EXPECT_EQ(run.stderr_text, c.line) << c.name;
    EXPECT_EQ(app.window.icon_width, c.icon_width) << c.name;
    // Whatever happens to the icon, the tray and boot steps still run.
    EXPECT_EQ(run.steps, (std::vector<std::string>{"tray", "boot"})) << c.name;
  }
}

TEST(SetupApp, UndecodableEmbeddedIcon) {
  FakeApp app;
  // Not empty, so run_setup passes these bytes on; they begin like a PNG signature but break off,
  // so decoding fails.
  SetupRun run = run_setup({.default_icon = false, .png = {0x89, 'P', 'N', 'G', 0, 0}}, app);
  EXPECT_TRUE(run.status.ok());
  // Only the prefix is fixed, since the rest is the decoder's own reason; the newline count proves
  // that one line was logged.
  EXPECT_TRUE(run.stderr_text.starts_with("[tessarin] window icon: decode failed: "))
      << run.stderr_text;
  EXPECT_EQ(std::count(run.stderr_text.begin(), run.stderr_text.end(), '\n'), 1);
  // Decoding fails before the window is asked to take an icon.
  EXPECT_TRUE(app.window.icon_attempts.empty());
}

TEST(SetupApp, TrayFailureStopsBeforeTheBootStatus) {
  FakeApp app;
  SetupRun run = run_setup({.tray_fails = true}, app);
  ASSERT_FALSE(run.status.ok());
  EXPECT_EQ(run.status.error(), "no tray");
  EXPECT_EQ(run.steps, (std::vector<std::string>{"tray"}));
}

TEST(SetupApp, BootStatusFailureIsOnlyLogged) {
  FakeApp app;
  SetupRun run = run_setup({.boot_fails = true}, app);
  EXPECT_TRUE(run.status.ok());
  EXPECT_EQ(run.stderr_text,
            "[tessarin] lifecycle: setup boot status failed: marker folder: denied\n");
}

}  // namespace
}  // namespace tessarin::app
