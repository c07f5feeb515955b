/*
 * Builds the app manifest from the embedded asset table and checks its identity, main window,
 * content security policy, script hashes, grants, updater, icons and build settings. The
 * permission tests then pass the manifest's grants to plugin_command_allowed to see which window
 * may call which plugin command, and try the label matching on its own. Each test that needs a
 * manifest builds its own through built(), so no state is shared between them.
 */
#include "manifest/app_manifest.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <string>

#include "common/base64.h"
#include "manifest/content_security_policy.h"
#include "manifest/permissions.h"

namespace tessarin::manifest {
namespace {

// Adjacent literals join into one string, so each piece but the last ends in a space. An edit here
// must go together with the length of 412 checked below.
constexpr std::string_view kPolicy =
    "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; worker-src 'self' blob:; "
    "style-src 'self' 'unsafe-inline'; img-src 'self' blob: data:; media-src 'self' blob:; "
    "connect-src 'self' http: https: ws: wss:; font-src 'self' data:; object-src 'none'; "
    "base-uri 'self'; form-action 'self'; frame-ancestors 'none'; "
    "frame-src 'self' https://www.youtube-nocookie.com https://www.youtube.com "
    "https://player.vimeo.com";

AppManifest built() {
  auto manifest = build_app_manifest(embedded_asset_table());
  EXPECT_TRUE(manifest.ok()) << (manifest.ok() ? "" : manifest.error());
  return std::move(manifest.value());
}

// Computes the hash separately from the build, in the form a policy uses. The 32-byte digest gives
// 44 base64 characters; with the 8 of the opening 'sha256- and the closing quote that makes the 53
// expected below.
std::string sha256_source(std::string_view text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr);
  return "'sha256-" + base64_encode(std::span<const std::uint8_t>(digest, length)) + "'";
}

TEST(AppManifest, IdentityAndTheMainWindow) {
  AppManifest manifest = built();
  EXPECT_EQ(manifest.identity.product_name, "Tessarin");
  EXPECT_EQ(manifest.identity.version, "0.1.0");
  EXPECT_EQ(manifest.identity.identifier, "app.tessarin.desktop");
  EXPECT_EQ(manifest.identity.description, "Tessarin \xE2\x80\x94 private desktop messenger");
  ASSERT_EQ(manifest.windows.size(), 1u);
  const WindowConfig* main = manifest.window("main");
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(main->url, "index.html");
  EXPECT_EQ(main->title, "Tessarin");
  EXPECT_EQ((std::array{main->width, main->height, main->min_width, main->min_height}),
            (std::array{1100, 720, 800, 520}));
  EXPECT_TRUE(main->center && main->visible && main->focus && main->resizable &&
              main->decorations && main->closable && main->host_handles_file_drop);
  // Joined with ||, so a single flag being set is enough to fail; the line above uses && for the
  // flags that must all be set.
  EXPECT_FALSE(main->fullscreen || main->maximized || main->transparent || main->always_on_top ||
               main->skip_taskbar || main->incognito || main->javascript_disabled);
  EXPECT_EQ(manifest.window("other"), nullptr);
}

TEST(AppManifest, PolicyTextAndTheHostScriptHashes) {
  AppManifest manifest = built();
  EXPECT_EQ(manifest.content_security_policy, kPolicy);
  EXPECT_EQ(manifest.content_security_policy.size(), 412u);
  // One hash per injected script, computed at build time from the exact injected text.
  ASSERT_EQ(manifest.host_script_hashes.size(), 2u);
  ASSERT_EQ(manifest.assets.host_scripts.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(manifest.host_script_hashes[i].size(), 53u);
    // Hashes and scripts are paired by index, so both lists must keep the same order.
    EXPECT_EQ(manifest.host_script_hashes[i],
              sha256_source(manifest.assets.host_scripts[i].source));
  }
  EXPECT_EQ(manifest.assets.host_scripts[0].name, "bridge");
  EXPECT_EQ(manifest.assets.host_scripts[1].name, "window");
  EXPECT_TRUE(manifest.assets.entry_page_script_hashes.empty());

  std::string applied =
      policy_with_script_hashes(manifest.content_security_policy, manifest.host_script_hashes);
  // The hashes belong at the end of script-src. Including "; worker-src" in the searched text
  // proves that nothing stands between the last hash and the next directive.
  EXPECT_NE(applied.find("script-src 'self' 'wasm-unsafe-eval' " + manifest.host_script_hashes[0] +
                         " " + manifest.host_script_hashes[1] + "; worker-src"),
            std::string::npos);
  // With no hashes to add, the policy must come back unchanged.
  EXPECT_EQ(policy_with_script_hashes(manifest.content_security_policy, {}), kPolicy);
}

TEST(AppManifest, PermissionsUpdaterIconsAndBuildSettings) {
  AppManifest manifest = built();
  ASSERT_EQ(manifest.grants.size(), 1u);
  EXPECT_EQ(manifest.grants[0].window_glob, "main");
  EXPECT_EQ(manifest.grants[0].permissions,
            (std::vector<std::string>{"core:default", "notification:default", "updater:default"}));
  EXPECT_EQ(core_default_sets().size(), 9u);
  ASSERT_EQ(manifest.updater.endpoints.size(), 1u);
  // Only the scheme and the end of the path are pinned; the host may differ.
  EXPECT_TRUE(manifest.updater.endpoints[0].ends_with("/updates/latest.json"));
  EXPECT_TRUE(manifest.updater.endpoints[0].starts_with("https://"));
  EXPECT_EQ(manifest.updater.windows_install_mode, "passive");
  EXPECT_EQ(manifest.bundle_icons,
            (std::vector<std::string>{"icons/32x32.png", "icons/64x64.png", "icons/128x128.png",
                                      "icons/128x128@2x.png", "icons/icon.png", "icons/icon.icns",
                                      "icons/icon.ico"}));
  ASSERT_TRUE(manifest.default_window_icon.has_value());
  EXPECT_EQ(manifest.default_window_icon->width, 32u);
  EXPECT_EQ(manifest.default_window_icon->height, 32u);
  // 32 x 32 pixels at 4 bytes each make 4096.
  EXPECT_EQ(manifest.default_window_icon->rgba.size(), 4096u);
  EXPECT_EQ(manifest.build.dev_url, "http://localhost:1420");
  EXPECT_EQ(manifest.build.frontend_dist, "../dist");
}

// Each notification command must be allowed under its own plugin and refused under the updater,
// which shows that the plugin name counts as well as the command. This holds only while the
// updater has no command of the same name.
TEST(Permissions, MainWindowMayCallEveryCommandOfBothPlugins) {
  AppManifest manifest = built();
  EXPECT_EQ(notification_plugin_commands().size(), 16u);
  EXPECT_EQ(updater_plugin_commands().size(), 4u);
  for (std::string_view command : notification_plugin_commands()) {
    EXPECT_TRUE(plugin_command_allowed(manifest.grants, "main", "notification", command))
        << command;
    EXPECT_FALSE(plugin_command_allowed(manifest.grants, "main", "updater", command)) << command;
  }
  for (std::string_view command : updater_plugin_commands()) {
    EXPECT_TRUE(plugin_command_allowed(manifest.grants, "main", "updater", command)) << command;
  }
  // The three refusals differ in cause: a command the plugin's grant does not cover, a window that
  // no grant names, and a plugin without a grant.
  EXPECT_FALSE(plugin_command_allowed(manifest.grants, "main", "notification", "execute"));
  EXPECT_FALSE(plugin_command_allowed(manifest.grants, "settings", "notification", "notify"));
  EXPECT_FALSE(plugin_command_allowed(manifest.grants, "main", "fs", "read_file"));
}

// A star stands for any run of characters, even an empty one, a question mark for exactly one, and
// the whole label must match. "*a*n*" fits "main" with "m", "i" and nothing for its stars, while
// "m?in" refuses "min" because no character is left for the question mark. An empty glob matches
// an empty label but not "main".
TEST(Permissions, WindowLabelGlobs) {
  struct Case {
    std::string_view glob, label;
    bool matches;
  };
  for (const Case& c :
       {Case{"main", "main", true}, Case{"main", "main2", false}, Case{"main", "mai", false},
        Case{"*", "anything", true}, Case{"ma*", "main", true}, Case{"*n", "main", true},
        Case{"m?in", "main", true}, Case{"m?in", "min", false}, Case{"*a*n*", "main", true},
        Case{"", "", true}, Case{"", "main", false}}) {
    EXPECT_EQ(label_matches(c.glob, c.label), c.matches) << c.glob << " / " << c.label;
  }
}

}  // namespace
}  // namespace tessarin::manifest
