// A small HTTPS server on 127.0.0.1 for tests, serving fixed answers by path (a
// LocalHttpServer with a table of answers).
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "support/local_http_server.h"
#include "support/test_pki.h"

namespace tessarin::testing {

class HttpsTestServer {
 public:
  struct Answer {
    int status = 200;
    std::string body;
    std::string extra_headers;  // each ending in "\r\n"
  };

  explicit HttpsTestServer(const TestPki& pki);
  HttpsTestServer(const HttpsTestServer&) = delete;
  HttpsTestServer& operator=(const HttpsTestServer&) = delete;

  int port() const { return server_.port(); }
  std::string url(const std::string& path) const { return server_.url(path); }
  void answer(const std::string& path, Answer answer);
  // The paths asked for, in order.
  std::vector<std::string> requested() const;

 private:
  // The bytes sent for a path: its answer, or 404 "not found".
  std::string response_for(const std::string& path);

  TlsFiles tls_;
  std::mutex mutex_;
  std::map<std::string, Answer> answers_;
  LocalHttpServer server_;  // last: its threads stop before the answers go
};

}  // namespace tessarin::testing
