/*
 * Makes a short-lived certificate authority and a server certificate signed by it, by running
 * openssl through the shell. The three commands are chained with &&, because the later ones read
 * files written by the earlier ones and a failure must stop the rest. One entry point reports
 * failure as nullopt, the other aborts.
 */
#include "support/test_pki.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace tessarin::testing {
namespace {

bool run_quietly(const std::string& command) {
  // The tool's own output is dropped, so on failure the command line is printed to show which step
  // went wrong.
  if (std::system((command + " >/dev/null 2>&1").c_str()) == 0) return true;
  std::fprintf(stderr, "test PKI command failed: %s\n", command.c_str());
  return false;
}

}  // namespace

std::optional<TestPki> try_make_test_pki(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return std::nullopt;
  auto at = [&](const char* name) { return (folder / name).string(); };
  // Clients that connect by address match it against this IP entry. The stream is a temporary, so
  // the file is closed before openssl reads it.
  std::ofstream(at("server.ext")) << "subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n"
                                     "keyUsage=digitalSignature\nextendedKeyUsage=serverAuth\n";
  const bool made =
      run_quietly(
          "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 "
          "-subj '/CN=Tessarin Test CA' -addext basicConstraints=critical,CA:TRUE "
          "-addext keyUsage=critical,keyCertSign,cRLSign -keyout " +
          at("ca.key") + " -out " + at("ca.pem")) &&
      run_quietly(
          "openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes "
          "-subj /CN=127.0.0.1 -keyout " +
          at("server.key") + " -out " + at("server.csr")) &&
      run_quietly("openssl x509 -req -days 2 -in " + at("server.csr") + " -CA " + at("ca.pem") +
                  " -CAkey " + at("ca.key") + " -CAcreateserial -extfile " + at("server.ext") +
                  " -out " + at("server.pem"));
  if (!made) return std::nullopt;
  return TestPki{folder / "ca.pem", folder / "server.pem", folder / "server.key"};
}

TestPki make_test_pki(const std::filesystem::path& folder) {
  auto pki = try_make_test_pki(folder);
  if (!pki) std::abort();
  return *pki;
}

}  // namespace tessarin::testing
