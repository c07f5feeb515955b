// A test certificate authority and a server certificate for 127.0.0.1, made with the openssl
// command line at test time.
#pragma once

#include <filesystem>
#include <optional>

namespace tessarin::testing {

struct TestPki {
  std::filesystem::path ca_cert;
  std::filesystem::path server_cert;
  std::filesystem::path server_key;
};

// The files under `folder` (created when missing); nullopt when an openssl step fails.
std::optional<TestPki> try_make_test_pki(const std::filesystem::path& folder);
// The same, aborting the test program when openssl fails.
TestPki make_test_pki(const std::filesystem::path& folder);

}  // namespace tessarin::testing
