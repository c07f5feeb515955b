// A local HTTP(S) server for tests: listens on 127.0.0.1 on a free port, records every raw
// request and answers through a handler that writes raw bytes, so a test can send any header,
// status, body or pause it needs.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace tessarin::testing {

struct RecordedRequest {
  std::string head;  // request line and header lines as received
  std::string method;
  std::string target;
  std::vector<std::pair<std::string, std::string>> headers;  // names lower-cased
  std::string body;
  // All values of a header, in order.
  std::vector<std::string> values(std::string_view name) const;
};

class ReplyStream {
 public:
  virtual ~ReplyStream() = default;
  virtual bool send(std::string_view bytes) = 0;
  void pause(std::chrono::milliseconds time) { std::this_thread::sleep_for(time); }
};

using Handler = std::function<void(const RecordedRequest&, ReplyStream&)>;

// Paths of a certificate and its key for a TLS server.
struct TlsFiles {
  std::string certificate;
  std::string key;
};

class LocalHttpServer {
 public:
  // Listens on `host` (an IPv4 loopback address) on a free port.
  explicit LocalHttpServer(Handler handler, const TlsFiles* tls = nullptr,
                           std::string host = "127.0.0.1");
  ~LocalHttpServer();
  LocalHttpServer(const LocalHttpServer&) = delete;
  LocalHttpServer& operator=(const LocalHttpServer&) = delete;

  int port() const { return port_; }
  // "http://<host>:<port>" + path (https for a TLS server).
  std::string url(std::string_view path) const;
  std::vector<RecordedRequest> requests() const;

 private:
  void accept_loop();
  void serve(int fd);

  Handler handler_;
  std::string address_;
  struct TlsContext;
  std::unique_ptr<TlsContext> tls_;
  int listen_fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;
  mutable std::mutex mutex_;
  std::vector<RecordedRequest> requests_;
  std::vector<std::thread> workers_;
  std::vector<int> open_fds_;
};

// A complete response with a content-length (and "connection: close").
std::string http_response(int status,
                          const std::vector<std::pair<std::string, std::string>>& headers,
                          std::string_view body);

// One step of a chain of redirects: for a `target` of `prefix` + N, a redirect of `status` to
// `prefix` + (N - 1), and `landing` at N = 0.
std::string redirect_countdown(std::string_view target, std::string_view prefix, int status,
                               std::string landing);

// A certificate authority and a server certificate for 127.0.0.1 (make_test_pki) in a
// temporary folder, removed again with the object.
class TestCertificates {
 public:
  TestCertificates();
  ~TestCertificates();
  bool ok() const { return ok_; }
  std::string ca_file() const { return dir_ + "/ca.pem"; }
  TlsFiles server() const { return {dir_ + "/server.pem", dir_ + "/server.key"}; }

 private:
  std::string dir_;
  bool ok_ = false;
};

}  // namespace tessarin::testing
