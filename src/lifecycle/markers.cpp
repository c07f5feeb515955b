/*
 * Stores the run state as small files in the application data folder, which is resolved afresh on
 * each call. Writers create the folder before the atomic write. The reader checks the bytes as
 * UTF-8 before trimming them, because the trimming code decodes without bounds or validity checks.
 * Nothing is cached between calls, so the files are the only state.
 */
#include "lifecycle/markers.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "common/app_data_folder.h"
#include "common/atomic_file.h"
#include "common/os_error.h"
#include "common/private_folder.h"

namespace tessarin::lifecycle {
namespace {

namespace fs = std::filesystem;

Status create_folder(const fs::path& folder) {
  std::error_code ec = create_private_folders(folder);
  if (ec) return fail(os_error_text(ec));
  return {};
}

bool regular_file_at(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool valid_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    auto c = static_cast<unsigned char>(text[i]);
    std::size_t extra = 0;
    std::uint32_t code = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if (c >= 0xc2 && c <= 0xdf) {
      // Lead bytes 0xc0 and 0xc1 are left out because they could only start overlong forms of
      // ASCII.
      extra = 1;
      code = c & 0x1f;
    } else if (c >= 0xe0 && c <= 0xef) {
      extra = 2;
      code = c & 0x0f;
    } else if (c >= 0xf0 && c <= 0xf4) {
      extra = 3;
      code = c & 0x07;
    } else {
      return false;
    }
    // The lead byte and its `extra` continuation bytes must all lie inside the text, which keeps
    // the reads at i + k in range.
    if (text.size() - i <= extra) return false;
    for (std::size_t k = 1; k <= extra; ++k) {
      auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xc0) != 0x80) return false;
      code = (code << 6) | (next & 0x3f);
    }
    // Rejects overlong forms, surrogates and values above U+10FFFF. The bytes e2 80 94 give 0x2,
    // 0x80, then 0x2014, which passes; ed a0 80 gives 0xd800, which does not.
    if ((extra == 2 && (code < 0x800 || (code >= 0xd800 && code <= 0xdfff))) ||
        (extra == 3 && (code < 0x10000 || code > 0x10ffff))) {
      return false;
    }
    i += extra + 1;
  }
  return true;
}

// The code point starting at `pos` and its length; text is valid UTF-8.
std::pair<std::uint32_t, std::size_t> decode_at(std::string_view text, std::size_t pos) {
  auto c = static_cast<unsigned char>(text[pos]);
  if (c < 0x80) return {c, 1};
  std::size_t len = c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : 2;
  // The shift leaves the payload bits of the lead byte: 0x1f for two bytes, 0x0f for three, 0x07
  // for four.
  std::uint32_t code = c & (0x7f >> len);
  for (std::size_t k = 1; k < len; ++k)
    code = (code << 6) | (static_cast<unsigned char>(text[pos + k]) & 0x3f);
  return {code, len};
}

bool is_unicode_space(std::uint32_t c) {
  return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f ||
         c == 0x3000;
}

}  // namespace

std::string_view trim_unicode_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    auto [code, len] = decode_at(text, begin);
    if (!is_unicode_space(code)) break;
    begin += len;
  }
  // Scanning goes forward only, since code points vary in length, and `end` moves just past each
  // character that is not a space. For " a b\n", begin is 1 and end goes 2, then 4, giving "a b".
  // Text that is all white space leaves end at begin, so the result is empty.
  std::size_t end = begin;
  std::size_t pos = begin;
  while (pos < text.size()) {
    auto [code, len] = decode_at(text, pos);
    pos += len;
    if (!is_unicode_space(code)) end = pos;
  }
  return text.substr(begin, end - begin);
}

Result<std::optional<std::string>> read_lifecycle_marker() {
  TESSARIN_TRY_ASSIGN(fs::path folder, resolve_app_data_dir());
  fs::path path = folder / kLifecycleMarkerFile;
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::optional<std::string>{};
  TESSARIN_TRY_ASSIGN(auto bytes, read_file_bytes(path));
  std::string text(bytes.begin(), bytes.end());
  if (!valid_utf8(text)) return fail("stream did not contain valid UTF-8");
  // The trimmed view points into the local `text`, so it is copied into a string before returning.
  return std::optional<std::string>(std::string(trim_unicode_space(text)));
}

Status write_lifecycle_marker(std::string_view text) {
  TESSARIN_TRY_ASSIGN(fs::path folder, resolve_app_data_dir());
  TESSARIN_TRY_VOID(create_folder(folder));
  return write_file_atomic(folder / kLifecycleMarkerFile, text);
}

bool ever_clean_recorded() {
  auto folder = resolve_app_data_dir();
  return folder.ok() && regular_file_at(*folder / kEverCleanMarkerFile);
}

Status record_ever_clean() {
  TESSARIN_TRY_ASSIGN(fs::path folder, resolve_app_data_dir());
  TESSARIN_TRY_VOID(create_folder(folder));
  fs::path path = folder / kEverCleanMarkerFile;
  // An existing file is left untouched, so repeated calls do not rewrite it.
  if (regular_file_at(path)) return {};
  return write_file_atomic(path, "1");
}

}  // namespace tessarin::lifecycle
