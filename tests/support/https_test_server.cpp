/*
 * Serves fixed replies over TLS by giving a LocalHttpServer a handler that turns a request's
 * target into raw response bytes. Tests fill the answer table while worker threads look paths up
 * in it, so both sides take the same mutex.
 */
#include "support/https_test_server.h"

namespace tessarin::testing {

HttpsTestServer::HttpsTestServer(const TestPki& pki)
    : tls_{pki.server_cert.string(), pki.server_key.string()},
      server_([this](const RecordedRequest& request,
                     ReplyStream& out) { out.send(response_for(request.target)); },
              &tls_) {}

void HttpsTestServer::answer(const std::string& path, Answer answer) {
  std::lock_guard<std::mutex> lock(mutex_);
  answers_[path] = std::move(answer);
}

std::vector<std::string> HttpsTestServer::requested() const {
  std::vector<std::string> paths;
  for (const auto& request : server_.requests()) paths.push_back(request.target);
  return paths;
}

std::string HttpsTestServer::response_for(const std::string& path) {
  Answer answer{404, "not found", ""};
  {
    // The answer is copied under the lock, so a later answer() cannot change it while the response
    // is put together.
    std::lock_guard<std::mutex> lock(mutex_);
    if (auto found = answers_.find(path); found != answers_.end()) answer = found->second;
  }
  return "HTTP/1.1 " + std::to_string(answer.status) +
         " X\r\nContent-Length: " + std::to_string(answer.body.size()) +
         "\r\nConnection: close\r\n" + answer.extra_headers + "\r\n" + answer.body;
}

}  // namespace tessarin::testing
