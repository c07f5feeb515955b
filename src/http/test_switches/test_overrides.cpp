// Compiled twice: without TESSARIN_HTTP_TEST_SWITCHES into tessarin_http_switches_off (the shipped
// programs: every switch off, the environment never read), and with it into
// tessarin_http_test_switches, whose object the test programs link ahead of the libraries.
#include "http/test_overrides.h"

#ifdef TESSARIN_HTTP_TEST_SWITCHES
#include <cstdlib>
#include <string_view>
#endif

namespace tessarin::http {

#ifdef TESSARIN_HTTP_TEST_SWITCHES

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

#else

bool test_loopback_admitted() {
  return false;
}

std::optional<std::string> test_ca_file() {
  return std::nullopt;
}

std::optional<std::string> test_oembed_base() {
  return std::nullopt;
}

#endif

}  // namespace tessarin::http
