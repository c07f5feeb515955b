/*
 * Judges a URI by case-sensitive prefix tests on its text, without parsing it.
 */
#include "platform/host/navigation_policy.h"

namespace tessarin::platform {
namespace {

bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

}  // namespace

bool is_app_uri(std::string_view uri) {
  return starts_with(uri, kAppOrigin) && uri.size() > kAppOrigin.size() &&
         uri[kAppOrigin.size()] == '/';
}

bool navigation_allowed(std::string_view uri) {
  return is_app_uri(uri) || starts_with(uri, "https://") || starts_with(uri, "http://") ||
         uri == "about:blank" || uri == "about:srcdoc";
}

bool main_frame_response_allowed(std::string_view uri) {
  return is_app_uri(uri);
}

}  // namespace tessarin::platform
