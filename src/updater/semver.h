// Semantic versions (MAJOR.MINOR.PATCH, optional pre-release and build metadata) and their
// precedence. A leading "v" is accepted, as feeds often write one.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace tessarin::updater {

struct SemanticVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> prerelease;  // dot-separated identifiers
};

// Error: "invalid version: " + the text.
Result<SemanticVersion> parse_semantic_version(std::string_view text);
// <0, 0, >0 by precedence; build metadata is ignored.
int compare_versions(const SemanticVersion& a, const SemanticVersion& b);

}  // namespace tessarin::updater
