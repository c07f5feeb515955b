/*
 * Checks the table of compressed web assets built into the program and the functions that look
 * them up and unpack them. Content hashes change the file names from build to build, so the tests
 * find assets by prefix and extension and then load them by the path found. They also follow the
 * references between assets: the entry page names the main script and the stylesheet, and the main
 * script names the worker and the modules loaded on demand. The remaining tests give the lookup,
 * the Brotli decoder and the content type mapping bad or unusual input.
 */
#include "manifest/embedded_assets.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "manifest/asset_store.h"
#include "manifest/content_security_policy.h"

namespace tessarin::manifest {
namespace {

const EmbeddedAssetTable& table() {
  return embedded_asset_table();
}

constexpr std::string_view kMainPrefix = "/assets/index-";
constexpr std::string_view kWorkerPrefix = "/assets/livekit-client.e2ee.worker-";
constexpr std::string_view kLazyPrefix = "/assets/lazy-";

// `prefix` + an 8-character content hash + the extension.
bool hashed_asset(std::string_view path, std::string_view extension,
                  std::string_view prefix = kMainPrefix) {
  // The prefixes end in a hyphen, which the extensions in use do not contain, so the two cannot
  // overlap and the unsigned subtraction below cannot wrap. For a 25-character
  // "/assets/index-XXXXXXXX.js" it leaves 25 - 14 - 3 = 8.
  if (!path.starts_with(prefix) || !path.ends_with(extension)) return false;
  std::string_view hash =
      path.substr(prefix.size(), path.size() - prefix.size() - extension.size());
  // The hash may itself contain '-' or '_', so its length is what tells it from a longer name.
  return hash.size() == 8 &&
         hash.find_first_not_of(
             "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-") ==
             std::string_view::npos;
}

// The path of the one asset of the main build whose name ends in `extension`.
std::string asset_ending(std::string_view extension) {
  // Stays empty when nothing matches, which hashed_asset then rejects. The worker and the
  // on-demand modules are skipped because they end in ".js" too and would count as second matches.
  std::string found;
  for (const EmbeddedAsset& asset : table().assets) {
    if (asset.path.ends_with(extension) && !asset.path.starts_with(kWorkerPrefix) &&
        !asset.path.starts_with(kLazyPrefix)) {
      EXPECT_TRUE(found.empty()) << "two assets end in " << extension;
      found = asset.path;
    }
  }
  return found;
}

// The paths in the table that start with `prefix`.
std::vector<std::string> assets_starting(std::string_view prefix) {
  std::vector<std::string> found;
  for (const EmbeddedAsset& asset : table().assets) {
    if (asset.path.starts_with(prefix)) found.emplace_back(asset.path);
  }
  return found;
}

// Records a failure and returns an empty string, so the calling test goes on and its own searches
// fail as well.
std::string served(std::string_view path) {
  auto asset = load_asset(table(), path);
  EXPECT_TRUE(asset.ok()) << path;
  return asset.ok() ? asset->bytes : std::string();
}

TEST(EmbeddedAssets, MainScriptOneStylesheetTheIconsTheEncryptionWorkerAndModulesOnDemand) {
  std::vector<std::string> paths;
  for (const EmbeddedAsset& asset : table().assets) paths.emplace_back(asset.path);
  ASSERT_TRUE(std::is_sorted(paths.begin(), paths.end()));
  EXPECT_TRUE(hashed_asset(asset_ending(".css"), ".css")) << asset_ending(".css");
  EXPECT_TRUE(hashed_asset(asset_ending(".js"), ".js")) << asset_ending(".js");
  std::vector<std::string> rest;
  for (const std::string& path : paths) {
    if (!path.starts_with("/assets/")) rest.push_back(path);
  }
  // The expected list follows byte order, in which '-' comes before '.', so tessarin-icon-128.png
  // stands ahead of tessarin-icon.png.
  EXPECT_EQ(rest, (std::vector<std::string>{"/favicon-32.png", "/index.html",
                                            "/tessarin-icon-128.png", "/tessarin-icon.png"}));
  // The in-page call backend's worker is built from the client library's worker export as an
  // asset of its own, which the main script starts by its asset path.
  std::vector<std::string> workers = assets_starting(kWorkerPrefix);
  std::string main_script = served(asset_ending(".js"));
  ASSERT_EQ(workers.size(), 1u);
  // The in-page call backend (with its client library) is a module the main script imports on
  // first use, by its asset name relative to its own.
  std::vector<std::string> lazy = assets_starting(kLazyPrefix);
  ASSERT_GE(lazy.size(), 1u);
  // The seven are the stylesheet, the main script, the worker and the four files outside /assets/.
  // The number of on-demand modules is left to the bundler.
  EXPECT_EQ(paths.size(), 7u + lazy.size());
  for (const std::string& worker : workers) {
    EXPECT_TRUE(hashed_asset(worker, ".js", kWorkerPrefix)) << worker;
    EXPECT_NE(main_script.find(worker), std::string::npos) << worker;
    EXPECT_EQ(load_asset(table(), worker)->content_type, "text/javascript");
  }
  // The room client's signalling layer is not in the main script, so a page that never opens a
  // room in the page never parses it.
  EXPECT_EQ(main_script.find("SignalClient"), std::string::npos);
  bool client_on_demand = false;
  for (const std::string& module : lazy) {
    // One module containing the name is enough. Without this, the search of the main script above
    // would also pass if the name had disappeared from the build altogether.
    client_on_demand = client_on_demand || served(module).find("SignalClient") != std::string::npos;
    EXPECT_TRUE(hashed_asset(module, ".js", kLazyPrefix)) << module;
    // Cutting the 8 characters of "/assets/" leaves the bare file name, which is found whatever
    // relative prefix the import puts before it.
    EXPECT_NE(main_script.find(module.substr(std::string_view("/assets/").size())),
              std::string::npos)
        << module;
    EXPECT_EQ(load_asset(table(), module)->content_type, "text/javascript");
  }
  EXPECT_TRUE(client_on_demand);
}

TEST(EmbeddedAssets, EntryPageHeadInOrderWithThePolicy) {
  std::string page = served("/index.html");
  std::vector<std::string> expected_in_order = {
      "<html lang=\"en\" data-theme=\"light\">",
      "<meta charset=\"UTF-8\" />",
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1.0\" />",
      "<meta http-equiv=\"Content-Security-Policy\" content=\"" + content_security_policy() +
          "\" />",
      "<title>Tessarin</title>",
      "<link rel=\"icon\" type=\"image/png\" sizes=\"32x32\" href=\"/favicon-32.png\" />",
      "<link rel=\"icon\" type=\"image/png\" sizes=\"128x128\" href=\"/tessarin-icon-128.png\" />",
      "<link rel=\"apple-touch-icon\" href=\"/tessarin-icon.png\" />",
      "<script type=\"module\" crossorigin src=\"" + asset_ending(".js") + "\"></script>",
      "<link rel=\"stylesheet\" crossorigin href=\"" + asset_ending(".css") + "\">",
      "</head>",
  };
  // Moves past each match, so a piece that is present but stands before its predecessor is not
  // found and fails the test.
  std::size_t at = 0;
  for (const std::string& piece : expected_in_order) {
    std::size_t found = page.find(piece, at);
    ASSERT_NE(found, std::string::npos) << "missing or out of order: " << piece << "\n" << page;
    at = found + piece.size();
  }
  std::size_t body = page.find("<body>");
  std::size_t end = page.find("</body>");
  ASSERT_TRUE(body != std::string::npos && end != std::string::npos);
  // The 6 is the length of "<body>", so only the text between the two tags is kept.
  std::string inside = page.substr(body + 6, end - body - 6);
  // Removing spaces and newlines makes the check independent of the page's layout; it also joins
  // "div" and "id" in the expected text.
  std::erase_if(inside, [](char c) { return c == ' ' || c == '\n'; });
  EXPECT_EQ(inside, "<divid=\"root\"></div>");
  EXPECT_EQ(page.find("<script>"), std::string::npos) << "the entry page has no inline script";
}

TEST(EmbeddedAssets, ImagesAreStoredUncompressedAndEverythingUnpacks) {
  for (const EmbeddedAsset& asset : table().assets) {
    auto unpacked = load_asset(table(), asset.path);
    ASSERT_TRUE(unpacked.ok()) << asset.path << ": " << unpacked.error();
    if (asset.path.ends_with(".png")) {
      // Stream header (3 or 4 bytes), the file itself, the empty last meta-block.
      std::size_t header = asset.brotli.size() - unpacked->bytes.size() - 1;
      EXPECT_TRUE(header == 3 || header == 4) << asset.path;
      // Finding the PNG signature at that offset shows that the image bytes lie in the stream as
      // they are.
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(asset.brotli.data()) + header, 4),
                "\x89PNG");
      EXPECT_EQ(unpacked->content_type, "image/png");
    } else {
      // Everything that is not an image has to gain from compression; equal size fails too.
      EXPECT_LT(asset.brotli.size(), unpacked->bytes.size()) << asset.path;
    }
  }
  EXPECT_EQ(load_asset(table(), asset_ending(".js"))->content_type, "text/javascript");
  EXPECT_EQ(load_asset(table(), "/index.html")->content_type, "text/html");
}

TEST(EmbeddedAssets, LookupIsByExactPath) {
  // Nothing is normalised: a missing or extra slash, other letter case and ".." all miss, and "/"
  // does not stand for the entry page.
  for (std::string_view missing :
       {"index.html", "/INDEX.HTML", "/index.html/", "/", "", "/assets/", "/../index.html"}) {
    auto asset = load_asset(table(), missing);
    ASSERT_FALSE(asset.ok()) << missing;
    EXPECT_EQ(asset.error(), "not found");
  }
}

TEST(AssetStore, BrotliFailures) {
  const EmbeddedAsset* page = find_asset(table(), "/index.html");
  ASSERT_NE(page, nullptr);
  std::vector<std::uint8_t> stream(page->brotli.begin(), page->brotli.end());
  // A stream cut in half never reaches its last meta-block, so it must give an error and not a
  // partial page.
  EXPECT_FALSE(brotli_decompress(std::span(stream).first(stream.size() / 2)).ok());
  std::vector<std::uint8_t> trailing = stream;
  // The stream before this byte is complete, so only the leftover can cause the error.
  trailing.push_back(0);
  EXPECT_EQ(brotli_decompress(trailing).error(), "brotli: bytes after the end of the stream");
  std::vector<std::uint8_t> corrupt(64, 0xff);
  EXPECT_FALSE(brotli_decompress(corrupt).ok());
  EXPECT_FALSE(brotli_decompress({}).ok());
}

TEST(AssetStore, ContentTypes) {
  struct Case {
    std::string_view path, type;
  };
  // Paths without an extension fall back to application/octet-stream, even with a dot in a
  // directory name; "/a.worker-x.js" has two dots and goes by the last.
  for (const Case& c :
       {Case{"/a.html", "text/html"}, Case{"/a/b.js", "text/javascript"},
        Case{"/x.css", "text/css"}, Case{"/i.png", "image/png"},
        Case{"/w.wasm", "application/wasm"}, Case{"/a.worker-x.js", "text/javascript"},
        Case{"/noext", "application/octet-stream"},
        Case{"/dir.d/noext", "application/octet-stream"}}) {
    EXPECT_EQ(content_type_for(c.path), c.type) << c.path;
  }
}

}  // namespace
}  // namespace tessarin::manifest
