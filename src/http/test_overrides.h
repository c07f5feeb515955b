// Settings that only tests set, through the environment, and only in the programs built for
// tests (those linked with tessarin_http_test_switches). The shipped programs ignore the
// environment: no loopback destinations for links from peers, the system's certificate
// authorities, and the video services' own oEmbed hosts.
#pragma once

#include <optional>
#include <string>

namespace tessarin::http {

// TESSARIN_TEST_ALLOW_LOOPBACK=1 admits 127.0.0.1 as a destination of the byte fetch and the
// link preview.
bool test_loopback_admitted();
// TESSARIN_TEST_CA_FILE: a PEM file of certificate authorities to trust instead.
std::optional<std::string> test_ca_file();
// TESSARIN_TEST_OEMBED_BASE: scheme, host and port that stand in for both oEmbed hosts.
std::optional<std::string> test_oembed_base();

}  // namespace tessarin::http
