/*
 * Builds the base policy from fixed directives and can extend its script sources with hashes. The
 * two steps are separate, so the base text stays unchanged for uses that do not need the hashes.
 */
#include "manifest/content_security_policy.h"

#include <array>

namespace tessarin::manifest {
namespace {

// Video embeds the conversation view may frame, in this order.
constexpr std::array<std::string_view, 3> kFrameOrigins = {
    "https://www.youtube-nocookie.com",
    "https://www.youtube.com",
    "https://player.vimeo.com",
};

constexpr std::array<std::string_view, 12> kDirectives = {
    "default-src 'self'",
    "script-src 'self' 'wasm-unsafe-eval'",
    "worker-src 'self' blob:",
    "style-src 'self' 'unsafe-inline'",
    "img-src 'self' blob: data:",
    "media-src 'self' blob:",
    "connect-src 'self' http: https: ws: wss:",
    "font-src 'self' data:",
    "object-src 'none'",
    "base-uri 'self'",
    "form-action 'self'",
    "frame-ancestors 'none'",
};

}  // namespace

std::string content_security_policy() {
  std::string policy;
  for (std::string_view directive : kDirectives) {
    policy += directive;
    policy += "; ";
  }
  // The frame directive comes last and has no closing semicolon, so the origins can simply be
  // appended to it.
  policy += "frame-src 'self'";
  for (std::string_view origin : kFrameOrigins) {
    policy += ' ';
    policy += origin;
  }
  return policy;
}

std::string policy_with_script_hashes(std::string_view policy,
                                      std::span<const std::string> hashes) {
  constexpr std::string_view kScriptDirective = "script-src ";
  std::string out(policy);
  std::size_t start = out.find(kScriptDirective);
  if (start == std::string::npos || hashes.empty()) return out;
  // Hashes go in just before the semicolon that ends the script directive, or at the end of the
  // text if it is the last one. "script-src 'self'; x" with one hash H becomes "script-src 'self'
  // H; x". A policy without this directive, or an empty hash list, comes back unchanged.
  std::size_t end = out.find(';', start);
  if (end == std::string::npos) end = out.size();
  std::string extra;
  for (const std::string& hash : hashes) extra += " " + hash;
  out.insert(end, extra);
  return out;
}

}  // namespace tessarin::manifest
