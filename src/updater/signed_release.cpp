#include "updater/signed_release.h"

#include <optional>
#include <string>
#include <vector>

#include "updater/semver.h"

namespace tessarin::updater {
namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}
bool is_alnum(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

std::vector<std::string_view> fields_of(std::string_view comment) {
  std::vector<std::string_view> fields;
  std::size_t pos = 0;
  while (pos < comment.size()) {
    const std::size_t end = comment.find_first_of(" \t", pos);
    const std::size_t stop = end == std::string_view::npos ? comment.size() : end;
    if (stop > pos) fields.push_back(comment.substr(pos, stop - pos));
    pos = stop + 1;
  }
  return fields;
}

// The end of a run of digits starting at `pos` (== pos when there is none).
std::size_t digits_end(std::string_view text, std::size_t pos) {
  while (pos < text.size() && is_digit(text[pos])) ++pos;
  return pos;
}

// The version a file name carries: the first MAJOR.MINOR.PATCH that stands apart from other
// digits and dots, as in tessarin_desktop-1.4.0-linux-x86_64 or tessarin_desktop_v1.4.0.AppImage.
// A pre-release after it is read only when it is the feed's own ("-" + the feed's pre-release,
// then no further letter, digit or dot), since what follows a version in a name cannot be told
// from a platform or package suffix otherwise.
std::optional<std::string> version_in_file_name(std::string_view name, std::string_view feed) {
  const std::size_t slash = name.find_last_of("/\\");
  if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
  for (std::size_t start = 0; start < name.size(); ++start) {
    if (!is_digit(name[start]) ||
        (start > 0 && (is_digit(name[start - 1]) || name[start - 1] == '.')))
      continue;
    std::size_t pos = digits_end(name, start);
    bool core = true;
    for (int dot = 0; dot < 2 && core; ++dot) {
      core = pos < name.size() && name[pos] == '.' && digits_end(name, pos + 1) > pos + 1;
      if (core) pos = digits_end(name, pos + 1);
    }
    if (!core) continue;
    if (pos < name.size() && name[pos] == '.' && pos + 1 < name.size() && is_digit(name[pos + 1]))
      continue;  // four or more numbers: not a version of this form
    std::string version(name.substr(start, pos - start));
    const std::size_t dash = feed.find('-');
    if (dash != std::string_view::npos) {
      const std::string_view prerelease = feed.substr(dash);  // with its "-"
      const std::size_t after = pos + prerelease.size();
      if (name.substr(pos, prerelease.size()) == prerelease &&
          (after == name.size() || !(is_alnum(name[after]) || name[after] == '.'))) {
        version += prerelease;
      }
    }
    return version;
  }
  return std::nullopt;
}

std::string_view without_build(std::string_view version) {
  if (version.starts_with("v")) version.remove_prefix(1);
  return version.substr(0, version.find('+'));
}

}  // namespace

Status check_signed_release(std::string_view trusted_comment, std::string_view feed_version,
                            std::string_view current_version) {
  std::vector<std::string> named;
  for (std::string_view field : fields_of(trusted_comment)) {
    if (field.starts_with("version:")) {
      named.emplace_back(field.substr(8));
    } else if (field.starts_with("file:")) {
      if (auto version = version_in_file_name(field.substr(5), without_build(feed_version)))
        named.push_back(std::move(*version));
    }
  }
  if (named.empty()) return {};
  TESSARIN_TRY_ASSIGN(SemanticVersion offered, parse_semantic_version(feed_version));
  TESSARIN_TRY_ASSIGN(SemanticVersion running, parse_semantic_version(current_version));
  for (const std::string& text : named) {
    auto version = parse_semantic_version(text);
    if (!version.ok()) {
      return fail("update refused: its signature names the version \"" + text +
                  "\", which is not a version");
    }
    if (compare_versions(*version, offered) != 0) {
      return fail("update refused: its signature names version " + text + ", but the feed offers " +
                  std::string(feed_version));
    }
    if (compare_versions(*version, running) <= 0) {
      return fail("update refused: its signature names version " + text +
                  ", which is not newer than the running " + std::string(current_version));
    }
  }
  return {};
}

}  // namespace tessarin::updater
