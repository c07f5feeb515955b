/*
 * Checks four kinds of setting text by slicing string views and comparing the pieces, with no
 * state kept between calls. Each check stands alone, answers an empty Status when the text passes
 * and fails at the first rule broken. The version and URL checks quote the rejected value in their
 * message, while the key check has one fixed message for every failure. The helpers in the unnamed
 * namespace hold the character rules that the version and port tests build on.
 */
#include "manifest/settings_check.h"

#include <cctype>
#include <string>

#include "common/base64.h"

namespace tessarin::manifest {
namespace {

// Empty text is false, so a missing number fails. The cast matters because isdigit is undefined
// for negative char values.
bool all_digits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

// "0" and "10" pass, "01" does not.
bool numeric_identifier(std::string_view text) {
  return all_digits(text) && (text.size() == 1 || text[0] != '0');
}

bool dot_separated_identifiers(std::string_view text) {
  if (text.empty()) return false;
  std::size_t start = 0;
  while (true) {
    std::size_t dot = text.find('.', start);
    std::string_view part =
        text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    // Catches "a..b" and also a trailing dot: for "a." the next start equals the text's length,
    // which substr accepts and answers with an empty part.
    if (part.empty()) return false;
    for (char c : part) {
      if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-') return false;
    }
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

}  // namespace

Status check_semantic_version(std::string_view version) {
  std::string_view core = version;
  // The build part is cut off first because it may itself contain a hyphen. "1.2.3-rc.1+5" splits
  // into "5", then "rc.1", then the core "1.2.3".
  std::size_t plus = core.find('+');
  if (plus != std::string_view::npos) {
    if (!dot_separated_identifiers(core.substr(plus + 1)))
      return fail("invalid version: " + std::string(version));
    core = core.substr(0, plus);
  }
  std::size_t dash = core.find('-');
  if (dash != std::string_view::npos) {
    if (!dot_separated_identifiers(core.substr(dash + 1)))
      return fail("invalid version: " + std::string(version));
    core = core.substr(0, dash);
  }
  std::size_t first = core.find('.');
  std::size_t second = first == std::string_view::npos ? first : core.find('.', first + 1);
  if (second == std::string_view::npos || !numeric_identifier(core.substr(0, first)) ||
      !numeric_identifier(core.substr(first + 1, second - first - 1)) ||
      !numeric_identifier(core.substr(second + 1))) {
    return fail("invalid version: " + std::string(version));
  }
  return {};
}

Status check_dev_url(std::string_view url) {
  constexpr std::string_view kScheme = "http://";
  if (url.substr(0, kScheme.size()) != kScheme)
    return fail("invalid development server url: " + std::string(url));
  std::string_view rest = url.substr(kScheme.size());
  std::string_view authority = rest.substr(0, rest.find('/'));
  std::size_t colon = authority.rfind(':');
  // The digit and length tests must come before stoul, which throws on empty or oversized text.
  // "99999" gets through both and is stopped by the range test.
  if (colon == std::string_view::npos || colon == 0 || !all_digits(authority.substr(colon + 1)) ||
      authority.size() - colon - 1 > 5 ||
      std::stoul(std::string(authority.substr(colon + 1))) > 65535) {
    return fail("invalid development server url: " + std::string(url));
  }
  return {};
}

Status check_update_endpoint(std::string_view url) {
  constexpr std::string_view kScheme = "https://";
  constexpr std::string_view kPath = "/updates/latest.json";
  // The length test guards the subtractions below it: without it a short URL would wrap the
  // unsigned sizes. At least one character must stand between scheme and path, and no slash may,
  // so a longer path in front of "/updates" is refused.
  if (url.substr(0, kScheme.size()) != kScheme || url.size() <= kScheme.size() + kPath.size() ||
      url.substr(url.size() - kPath.size()) != kPath ||
      url.substr(kScheme.size(), url.size() - kScheme.size() - kPath.size()).find('/') !=
          std::string_view::npos) {
    return fail("invalid update endpoint: " + std::string(url));
  }
  return {};
}

Status check_update_pubkey(std::string_view pubkey) {
  if (pubkey.empty()) return {};
  auto invalid = [] { return fail(std::string("invalid update public key")); };
  auto file = base64_decode(pubkey);
  if (!file) return invalid();
  // The view borrows the decoded bytes, so `file` has to outlive `text` and `key_line`.
  std::string_view text(reinterpret_cast<const char*>(file->data()), file->size());
  // A comment line, then the key line; each ends with a line feed.
  std::size_t first_end = text.find('\n');
  if (first_end == std::string_view::npos || text.substr(0, 19) != "untrusted comment: ")
    return invalid();
  std::string_view key_line = text.substr(first_end + 1);
  // 56 characters plus the line feed. Testing the size first keeps back() off an empty view, and
  // text after the key line fails here too.
  if (key_line.size() != 57 || key_line.back() != '\n') return invalid();
  auto key = base64_decode(key_line.substr(0, 56));
  if (!key || key->size() != 42 || (*key)[0] != 'E' || (*key)[1] != 'd') return invalid();
  return {};
}

}  // namespace tessarin::manifest
