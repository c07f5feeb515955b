/*
 * Turns an asset path into servable bytes and a content type. load_asset finds the entry by binary
 * search, unpacks its brotli stream in full and derives the type from the requested path. No
 * result is cached, so each load decompresses again.
 */
#include "manifest/asset_store.h"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <utility>

namespace tessarin::manifest {

const EmbeddedAsset* find_asset(const EmbeddedAssetTable& table, std::string_view path) {
  // The binary search relies on the table being sorted by path in string_view order; an unsorted
  // table could hide entries. lower_bound returns the first path not less than the key, so
  // equality still has to be tested.
  auto it = std::lower_bound(
      table.assets.begin(), table.assets.end(), path,
      [](const EmbeddedAsset& asset, std::string_view key) { return asset.path < key; });
  if (it == table.assets.end() || it->path != path) return nullptr;
  return &*it;
}

Result<std::string> brotli_decompress(std::span<const std::uint8_t> stream) {
  BrotliDecoderState* decoder = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (decoder == nullptr) return fail("brotli: out of memory");
  std::string out;
  const std::uint8_t* next_in = stream.data();
  std::size_t available_in = stream.size();
  // This starting value only serves to enter the loop.
  BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  std::array<std::uint8_t, 65536> buffer{};
  while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    std::uint8_t* next_out = buffer.data();
    std::size_t available_out = buffer.size();
    // The whole stream is offered at once, and the decoder advances next_in and available_in
    // across passes. Output of 100,000 bytes arrives as 65,536 and then 34,464. A request for more
    // input therefore means the stream ended early, which is also the outcome for an empty one.
    result = BrotliDecoderDecompressStream(decoder, &available_in, &next_in, &available_out,
                                           &next_out, nullptr);
    out.append(reinterpret_cast<const char*>(buffer.data()), buffer.size() - available_out);
  }
  std::string error;
  if (result == BROTLI_DECODER_RESULT_ERROR) {
    // The error code lives in the decoder state, so the message is built before the instance is
    // destroyed.
    error = std::string("brotli: ") + BrotliDecoderErrorString(BrotliDecoderGetErrorCode(decoder));
  } else if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT) {
    error = "brotli: truncated stream";
  } else if (available_in != 0) {
    error = "brotli: bytes after the end of the stream";
  }
  BrotliDecoderDestroyInstance(decoder);
  if (!error.empty()) return fail(std::move(error));
  return out;
}

std::string_view content_type_for(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 14> kTypes = {{
      {".html", "text/html"},
      {".js", "text/javascript"},
      {".mjs", "text/javascript"},
      {".css", "text/css"},
      {".json", "application/json"},
      {".png", "image/png"},
      {".svg", "image/svg+xml"},
      {".ico", "image/x-icon"},
      {".jpg", "image/jpeg"},
      {".webp", "image/webp"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".wasm", "application/wasm"},
      {".txt", "text/plain"},
  }};
  std::size_t slash = path.rfind('/');
  std::size_t dot = path.rfind('.');
  // A dot counts only after the last slash: "/v1.2/readme" has no extension, while "/app.min.js"
  // has ".js". The comparison is exact and case-sensitive, so ".PNG" falls through to the generic
  // type.
  if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)) {
    std::string_view extension = path.substr(dot);
    for (const auto& [suffix, type] : kTypes) {
      if (extension == suffix) return type;
    }
  }
  return "application/octet-stream";
}

Result<ServedAsset> load_asset(const EmbeddedAssetTable& table, std::string_view path) {
  const EmbeddedAsset* asset = find_asset(table, path);
  if (asset == nullptr) return fail("not found");
  TESSARIN_TRY_ASSIGN(std::string bytes, brotli_decompress(asset->brotli));
  return ServedAsset{std::move(bytes), std::string(content_type_for(path))};
}

}  // namespace tessarin::manifest
