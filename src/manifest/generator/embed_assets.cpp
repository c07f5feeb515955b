// Build-time tool: writes the C++ source that embeds the front-end build, the host's injected
// scripts and the window icons into the program.
//
//   tessarin_embed_assets --out FILE.cpp --dist DIR --script NAME=FILE [--script ...]
//                         --window-icon-png FILE --default-icon-png FILE
//
// Every file under DIR becomes an asset at "/" + its relative path, stored as a brotli stream:
// text at the highest quality, images (already compressed) as uncompressed meta-blocks. Each
// stream is decoded again and compared before it is written. Each script's content-security
// policy hash ("'sha256-" + base64 of its SHA-256 + "'") is computed here, from the exact text
// that the host injects (with the launch-secret placeholder in place).
#include <brotli/decode.h>
#include <brotli/encode.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "common/base64.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

[[noreturn]] void die(const std::string& message) {
  std::cerr << "tessarin_embed_assets: " << message << "\n";
  std::exit(1);
}

Bytes read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) die("cannot read " + path.string());
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A brotli stream of uncompressed meta-blocks: the window bits (one 0 bit: 16), then per block
// ISLAST 0, the nibble count, MLEN - 1, ISUNCOMPRESSED 1, padding to a byte, the raw bytes;
// finally ISLAST 1 and ISLASTEMPTY 1.
class BitWriter {
 public:
  void bits(std::uint32_t value, int count) {
    for (int i = 0; i < count; ++i) {
      if (used_ == 0) out_.push_back(0);
      out_.back() |= static_cast<std::uint8_t>(((value >> i) & 1u) << used_);
      used_ = (used_ + 1) % 8;
    }
  }
  void align() { used_ = 0; }
  void bytes(const std::uint8_t* data, std::size_t size) {
    align();
    out_.insert(out_.end(), data, data + size);
  }
  Bytes take() { return std::move(out_); }

 private:
  Bytes out_;
  int used_ = 0;
};

Bytes brotli_stored(const Bytes& data) {
  constexpr std::size_t kMaxBlock = std::size_t{1} << 24;
  BitWriter writer;
  writer.bits(0, 1);  // WBITS = 16
  for (std::size_t offset = 0; offset < data.size(); offset += kMaxBlock) {
    std::size_t length = std::min(kMaxBlock, data.size() - offset);
    std::uint32_t mlen_minus_one = static_cast<std::uint32_t>(length - 1);
    int nibbles = mlen_minus_one < (1u << 16) ? 4 : mlen_minus_one < (1u << 20) ? 5 : 6;
    writer.bits(0, 1);                                        // ISLAST
    writer.bits(static_cast<std::uint32_t>(nibbles - 4), 2);  // MNIBBLES
    writer.bits(mlen_minus_one, nibbles * 4);                 // MLEN - 1
    writer.bits(1, 1);                                        // ISUNCOMPRESSED
    writer.bytes(data.data() + offset, length);
  }
  writer.bits(1, 1);  // ISLAST
  writer.bits(1, 1);  // ISLASTEMPTY
  return writer.take();
}

Bytes brotli_text(const Bytes& data) {
  std::size_t size = BrotliEncoderMaxCompressedSize(data.size());
  if (size == 0) size = data.size() + 1024;
  Bytes out(size);
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT,
                             data.size(), data.data(), &size, out.data())) {
    die("brotli compression failed");
  }
  out.resize(size);
  return out;
}

Bytes brotli_decode(const Bytes& stream, std::size_t expected) {
  Bytes out(expected + 1);
  std::size_t size = out.size();
  if (BrotliDecoderDecompress(stream.size(), stream.data(), &size, out.data()) !=
      BROTLI_DECODER_RESULT_SUCCESS) {
    die("brotli round trip failed");
  }
  out.resize(size);
  return out;
}

bool stored_uncompressed(const std::string& path) {
  for (std::string_view suffix : {".png", ".ico", ".jpg", ".jpeg", ".gif", ".webp", ".woff2"}) {
    if (path.size() >= suffix.size() &&
        path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0) {
      return true;
    }
  }
  return false;
}

std::string csp_hash(const std::string& text) {
  std::uint8_t digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (!EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr))
    die("sha256 failed");
  return "'sha256-" + tessarin::base64_encode(std::span<const std::uint8_t>(digest, length)) + "'";
}

Bytes decode_png_rgba(const fs::path& path, int size) {
  GError* error = nullptr;
  GdkPixbuf* loaded = gdk_pixbuf_new_from_file(path.c_str(), &error);
  if (loaded == nullptr)
    die("cannot decode " + path.string() + ": " + (error ? error->message : "?"));
  GdkPixbuf* pixbuf = gdk_pixbuf_add_alpha(loaded, FALSE, 0, 0, 0);
  g_object_unref(loaded);
  if (gdk_pixbuf_get_width(pixbuf) != size || gdk_pixbuf_get_height(pixbuf) != size ||
      gdk_pixbuf_get_bits_per_sample(pixbuf) != 8 || gdk_pixbuf_get_n_channels(pixbuf) != 4) {
    die(path.string() + " is not a " + std::to_string(size) + "x" + std::to_string(size) +
        " RGBA image");
  }
  Bytes rgba;
  const guint8* pixels = gdk_pixbuf_read_pixels(pixbuf);
  int stride = gdk_pixbuf_get_rowstride(pixbuf);
  for (int y = 0; y < size; ++y) {
    const guint8* row = pixels + static_cast<std::ptrdiff_t>(y) * stride;
    rgba.insert(rgba.end(), row, row + static_cast<std::ptrdiff_t>(size) * 4);
  }
  g_object_unref(pixbuf);
  return rgba;
}

std::string c_string(std::string_view text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n\"\n    \"";
    } else if (c < 0x20 || c >= 0x7f) {
      char buffer[8];
      std::snprintf(buffer, sizeof buffer, "\\%03o", c);
      out += buffer;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

void write_array(std::ostream& out, const std::string& name, const Bytes& bytes) {
  out << "alignas(16) const std::uint8_t " << name << "[] = {";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i % 24 == 0) out << "\n   ";
    out << ' ' << static_cast<unsigned>(bytes[i]) << ',';
  }
  if (bytes.empty()) out << "0";
  out << "\n};\n";
}

struct Script {
  std::string name;
  fs::path path;
};

}  // namespace

int main(int argc, char** argv) {
  fs::path out_path, dist, window_icon_png, default_icon_png;
  std::vector<Script> scripts;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string flag = argv[i], value = argv[i + 1];
    if (flag == "--out") {
      out_path = value;
    } else if (flag == "--dist") {
      dist = value;
    } else if (flag == "--script") {
      auto eq = value.find('=');
      if (eq == std::string::npos) die("--script takes NAME=FILE");
      scripts.push_back({value.substr(0, eq), value.substr(eq + 1)});
    } else if (flag == "--window-icon-png") {
      window_icon_png = value;
    } else if (flag == "--default-icon-png") {
      default_icon_png = value;
    } else {
      die("unknown option " + flag);
    }
  }
  if (out_path.empty() || dist.empty() || window_icon_png.empty() || default_icon_png.empty())
    die("missing options");

  std::vector<std::pair<std::string, fs::path>> files;
  for (const auto& entry : fs::recursive_directory_iterator(dist)) {
    if (!entry.is_regular_file()) continue;
    std::string relative = fs::relative(entry.path(), dist).generic_string();
    if (relative.empty() || relative[0] == '.') continue;
    files.emplace_back("/" + relative, entry.path());
  }
  std::sort(files.begin(), files.end());
  if (std::none_of(files.begin(), files.end(),
                   [](const auto& f) { return f.first == "/index.html"; })) {
    die("the front-end build has no index.html");
  }

  std::ostringstream out;
  out << "// Generated by tessarin_embed_assets from the front-end build. Do not edit.\n"
      << "#include \"manifest/embedded_assets.h\"\n\n#include <array>\n\n"
      << "namespace tessarin::manifest {\nnamespace {\n\n";
  std::ostringstream table;
  for (std::size_t i = 0; i < files.size(); ++i) {
    Bytes data = read_file(files[i].second);
    Bytes stream = stored_uncompressed(files[i].first) ? brotli_stored(data) : brotli_text(data);
    if (brotli_decode(stream, data.size()) != data)
      die("brotli round trip differs for " + files[i].first);
    std::string name = "kAsset" + std::to_string(i);
    out << "// " << files[i].first << ": " << data.size() << " bytes served, " << stream.size()
        << " stored\n";
    write_array(out, name, stream);
    table << "    EmbeddedAsset{" << c_string(files[i].first) << ", " << name << "},\n";
  }
  out << "\nconst std::array<EmbeddedAsset, " << files.size() << "> kAssets = {\n"
      << table.str() << "};\n\n";

  out << "const std::array<HostScript, " << scripts.size() << "> kScripts = {\n";
  for (const Script& script : scripts) {
    Bytes bytes = read_file(script.path);
    std::string text(bytes.begin(), bytes.end());
    out << "    HostScript{" << c_string(script.name) << ",\n    " << c_string(text) << ",\n    "
        << c_string(csp_hash(text)) << "},\n";
  }
  out << "};\n\n";
  write_array(out, "kWindowIconPng", read_file(window_icon_png));
  write_array(out, "kDefaultIconRgba", decode_png_rgba(default_icon_png, 32));
  out << "\nconst EmbeddedAssetTable kTable{kAssets, kScripts, {}};\n\n}  // namespace\n\n"
      << "const EmbeddedAssetTable& embedded_asset_table() { return kTable; }\n"
      << "std::span<const std::uint8_t> embedded_window_icon_png() { return kWindowIconPng; }\n"
      << "std::span<const std::uint8_t> default_window_icon_rgba() { return kDefaultIconRgba; }\n\n"
      << "}  // namespace tessarin::manifest\n";

  // Rewrite only on change, so that an unchanged front end does not rebuild the program.
  std::string text = out.str();
  if (fs::exists(out_path)) {
    Bytes old = read_file(out_path);
    if (std::string(old.begin(), old.end()) == text) return 0;
  }
  fs::path temp = out_path;
  temp += ".tmp";
  {
    std::ofstream file(temp, std::ios::binary);
    file << text;
    if (!file) die("cannot write " + temp.string());
  }
  fs::rename(temp, out_path);
  return 0;
}
