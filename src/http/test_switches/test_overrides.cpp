#include "http/test_overrides.h"

#include <cstdlib>
#include <string_view>

namespace tessarin::http {
namespace {

std::optional<std::string> non_empty_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

}  // namespace

bool test_loopback_admitted() {
  const char* value = std::getenv("TESSARIN_TEST_ALLOW_LOOPBACK");
  return value != nullptr && std::string_view(value) == "1";
}

std::optional<std::string> test_ca_file() {
  return non_empty_env("TESSARIN_TEST_CA_FILE");
}

std::optional<std::string> test_oembed_base() {
  return non_empty_env("TESSARIN_TEST_OEMBED_BASE");
}

}  // namespace tessarin::http
