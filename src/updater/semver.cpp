/*
 * Parses version text by cutting pieces off its end: build metadata goes first, then the
 * pre-release, and what is left must be exactly three numbers. Comparison takes those numbers in
 * order and looks at pre-release identifiers only when all three are equal. Comparing numeric
 * identifiers relies on the parser having refused leading zeros, so a version filled in by other
 * means must keep that rule.
 */
#include "updater/semver.h"

#include <charconv>

namespace tessarin::updater {
namespace {

bool all_digits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

bool identifier_ok(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    bool ok =
        (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
    if (!ok) return false;
  }
  return true;
}

// Refuses a leading zero, so "0" passes and "01" does not; a number too large for 64 bits fails
// through the from_chars error.
bool parse_number(std::string_view text, std::uint64_t& out) {
  if (!all_digits(text) || (text.size() > 1 && text[0] == '0')) return false;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
  return error == std::errc() && end == text.data() + text.size();
}

std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    std::size_t found = text.find(separator, start);
    // With no separator left, found - start is a huge count that substr cuts off at the end of the
    // text. Empty parts are kept, so "1..2" yields one that the callers' checks refuse.
    parts.push_back(text.substr(start, found - start));
    if (found == std::string_view::npos) break;
    start = found + 1;
  }
  return parts;
}

int compare_identifiers(const std::string& a, const std::string& b) {
  bool a_numeric = all_digits(a);
  bool b_numeric = all_digits(b);
  if (a_numeric && b_numeric) {
    // Without leading zeros the longer number is the greater, so "9" ranks below "10", and no
    // conversion is needed that could overflow.
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return a.compare(b) < 0 ? -1 : a.compare(b) > 0 ? 1 : 0;
  }
  if (a_numeric != b_numeric) return a_numeric ? -1 : 1;
  int order = a.compare(b);
  return order < 0 ? -1 : order > 0 ? 1 : 0;
}

}  // namespace

Result<SemanticVersion> parse_semantic_version(std::string_view text) {
  std::string invalid = "invalid version: " + std::string(text);
  std::string_view rest = text;
  if (!rest.empty() && rest[0] == 'v') rest.remove_prefix(1);
  // Must come before the search for '-', since build metadata may contain hyphens: "1.4.0+a-b" has
  // no pre-release.
  if (std::size_t plus = rest.find('+'); plus != std::string_view::npos) {
    for (std::string_view id : split(rest.substr(plus + 1), '.')) {
      if (!identifier_ok(id)) return fail(invalid);
    }
    rest = rest.substr(0, plus);
  }
  SemanticVersion version;
  if (std::size_t dash = rest.find('-'); dash != std::string_view::npos) {
    for (std::string_view id : split(rest.substr(dash + 1), '.')) {
      if (!identifier_ok(id) || (all_digits(id) && id.size() > 1 && id[0] == '0'))
        return fail(invalid);
      version.prerelease.emplace_back(id);
    }
    rest = rest.substr(0, dash);
  }
  auto core = split(rest, '.');
  if (core.size() != 3 || !parse_number(core[0], version.major) ||
      !parse_number(core[1], version.minor) || !parse_number(core[2], version.patch)) {
    return fail(invalid);
  }
  return version;
}

int compare_versions(const SemanticVersion& a, const SemanticVersion& b) {
  if (a.major != b.major) return a.major < b.major ? -1 : 1;
  if (a.minor != b.minor) return a.minor < b.minor ? -1 : 1;
  if (a.patch != b.patch) return a.patch < b.patch ? -1 : 1;
  // A version without a pre-release ranks above one with it.
  if (a.prerelease.empty() || b.prerelease.empty()) {
    if (a.prerelease.empty() == b.prerelease.empty()) return 0;
    return a.prerelease.empty() ? 1 : -1;
  }
  for (std::size_t i = 0; i < a.prerelease.size() && i < b.prerelease.size(); ++i) {
    if (int order = compare_identifiers(a.prerelease[i], b.prerelease[i]); order != 0) return order;
  }
  // The shared identifiers are all equal here, so the longer list ranks higher: "1.0.0-rc" is
  // below "1.0.0-rc.1".
  if (a.prerelease.size() == b.prerelease.size()) return 0;
  return a.prerelease.size() < b.prerelease.size() ? -1 : 1;
}

}  // namespace tessarin::updater
