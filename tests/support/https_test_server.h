// A small HTTPS server on 127.0.0.1 for tests, serving fixed answers by path, and the test
// certificate authority it needs, made with the openssl command line at test time.
#pragma once

#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tessarin::testing {

struct TestPki {
  std::filesystem::path ca_cert;
  std::filesystem::path server_cert;
  std::filesystem::path server_key;
};

// A CA and a server certificate for 127.0.0.1 under `folder`; aborts when openssl fails.
TestPki make_test_pki(const std::filesystem::path& folder);

class HttpsTestServer {
 public:
  struct Answer {
    int status = 200;
    std::string body;
    std::string extra_headers;  // each ending in "\r\n"
  };

  explicit HttpsTestServer(const TestPki& pki);
  ~HttpsTestServer();
  HttpsTestServer(const HttpsTestServer&) = delete;
  HttpsTestServer& operator=(const HttpsTestServer&) = delete;

  int port() const { return port_; }
  std::string url(const std::string& path) const;
  void answer(const std::string& path, Answer answer);
  std::vector<std::string> requested();

 private:
  void serve();

  void* ssl_context_ = nullptr;
  int listen_fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
  std::mutex mutex_;
  std::map<std::string, Answer> answers_;
  std::vector<std::string> requested_;
};

}  // namespace tessarin::testing
