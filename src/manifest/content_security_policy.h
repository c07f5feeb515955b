// The web view's content-security policy.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace tessarin::manifest {

// The policy text: thirteen directives joined by "; " (the same text as the entry page's meta
// tag).
std::string content_security_policy();

// The policy as the host applies it to the entry page: the host's own script hashes added to
// the script sources.
std::string policy_with_script_hashes(std::string_view policy, std::span<const std::string> hashes);

}  // namespace tessarin::manifest
