#include "support/https_test_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace tessarin::testing {
namespace {

void run_or_abort(const std::string& command) {
  if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) {
    std::fprintf(stderr, "test PKI command failed: %s\n", command.c_str());
    std::abort();
  }
}

}  // namespace

TestPki make_test_pki(const std::filesystem::path& folder) {
  std::filesystem::create_directories(folder);
  auto at = [&](const char* name) { return (folder / name).string(); };
  std::ofstream(at("server.ext")) << "subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n"
                                     "keyUsage=digitalSignature\nextendedKeyUsage=serverAuth\n";
  run_or_abort(
      "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 -subj "
      "'/CN=Tessarin Test CA' -addext basicConstraints=critical,CA:TRUE -addext "
      "keyUsage=critical,keyCertSign,cRLSign -keyout " +
      at("ca.key") + " -out " + at("ca.pem"));
  run_or_abort(
      "openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj /CN=127.0.0.1 "
      "-keyout " +
      at("server.key") + " -out " + at("server.csr"));
  run_or_abort("openssl x509 -req -days 2 -in " + at("server.csr") + " -CA " + at("ca.pem") +
               " -CAkey " + at("ca.key") + " -CAcreateserial -extfile " + at("server.ext") +
               " -out " + at("server.pem"));
  return {folder / "ca.pem", folder / "server.pem", folder / "server.key"};
}

HttpsTestServer::HttpsTestServer(const TestPki& pki) {
  SSL_CTX* context = SSL_CTX_new(TLS_server_method());
  if (SSL_CTX_use_certificate_chain_file(context, pki.server_cert.c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(context, pki.server_key.c_str(), SSL_FILETYPE_PEM) != 1) {
    std::fprintf(stderr, "test server cannot load its certificate\n");
    std::abort();
  }
  ssl_context_ = context;
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
      ::listen(listen_fd_, 16) != 0 ||
      ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    std::fprintf(stderr, "test server cannot listen\n");
    std::abort();
  }
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { serve(); });
}

HttpsTestServer::~HttpsTestServer() {
  stopping_ = true;
  thread_.join();
  ::close(listen_fd_);
  SSL_CTX_free(static_cast<SSL_CTX*>(ssl_context_));
}

std::string HttpsTestServer::url(const std::string& path) const {
  return "https://127.0.0.1:" + std::to_string(port_) + path;
}

void HttpsTestServer::answer(const std::string& path, Answer answer) {
  std::lock_guard<std::mutex> lock(mutex_);
  answers_[path] = std::move(answer);
}

std::vector<std::string> HttpsTestServer::requested() {
  std::lock_guard<std::mutex> lock(mutex_);
  return requested_;
}

void HttpsTestServer::serve() {
  while (!stopping_) {
    pollfd waiting{listen_fd_, POLLIN, 0};
    if (::poll(&waiting, 1, 50) <= 0) continue;
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    timeval timeout{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    SSL* ssl = SSL_new(static_cast<SSL_CTX*>(ssl_context_));
    SSL_set_fd(ssl, fd);
    if (SSL_accept(ssl) == 1) {
      std::string request;
      char buffer[4096];
      while (request.find("\r\n\r\n") == std::string::npos) {
        int n = SSL_read(ssl, buffer, sizeof buffer);
        if (n <= 0) break;
        request.append(buffer, static_cast<std::size_t>(n));
      }
      std::size_t start = request.find(' ') + 1;
      std::string path = request.substr(start, request.find(' ', start) - start);
      Answer answer{404, "not found", ""};
      {
        std::lock_guard<std::mutex> lock(mutex_);
        requested_.push_back(path);
        if (auto found = answers_.find(path); found != answers_.end()) answer = found->second;
      }
      std::string response = "HTTP/1.1 " + std::to_string(answer.status) +
                             " X\r\nContent-Length: " + std::to_string(answer.body.size()) +
                             "\r\nConnection: close\r\n" + answer.extra_headers + "\r\n" +
                             answer.body;
      std::size_t sent = 0;
      while (sent < response.size()) {
        int n = SSL_write(ssl, response.data() + sent, static_cast<int>(response.size() - sent));
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
      }
      SSL_shutdown(ssl);
    }
    SSL_free(ssl);
    ::close(fd);
  }
}

}  // namespace tessarin::testing
