/*
 * Runs a small HTTP/1.1 server over plain sockets or OpenSSL, with one thread accepting and one
 * more per connection. A connection carries a single request: it is read whole, recorded, then
 * handed to the handler, which writes raw bytes back before the socket is closed. The recorded
 * requests and the open sockets are shared between threads under one mutex. Destruction shuts the
 * sockets down to wake blocked threads before joining them.
 */
#include "support/local_http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "support/test_pki.h"

namespace tessarin::testing {

struct LocalHttpServer::TlsContext {
  SSL_CTX* ctx = nullptr;
  ~TlsContext() { SSL_CTX_free(ctx); }
};

namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return out;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

class Channel : public ReplyStream {
 public:
  Channel(int fd, SSL* ssl) : fd_(fd), ssl_(ssl) {}
  bool send(std::string_view bytes) override {
    while (!bytes.empty()) {
      // A plain send may take only part of the bytes: after 3 of 10, the view keeps the last 7 for
      // the next round. MSG_NOSIGNAL makes writing to a closed peer an error here instead of a
      // SIGPIPE.
      const int n = ssl_ != nullptr
                        ? SSL_write(ssl_, bytes.data(), static_cast<int>(bytes.size()))
                        : static_cast<int>(::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL));
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }
  // Reads some bytes; 0 at the end or on failure.
  int receive(char* buffer, int size) {
    pollfd p{fd_, POLLIN, 0};
    // Bytes OpenSSL has already decrypted no longer show in a poll of the socket, so the wait is
    // skipped while some are pending. Otherwise a peer silent for 5 seconds counts as the end.
    if (ssl_ == nullptr || SSL_pending(ssl_) == 0) {
      if (::poll(&p, 1, 5000) <= 0) return 0;
    }
    return ssl_ != nullptr
               ? SSL_read(ssl_, buffer, size)
               : static_cast<int>(::recv(fd_, buffer, static_cast<std::size_t>(size), 0));
  }

 private:
  int fd_;
  SSL* ssl_;
};

bool read_request(Channel& channel, RecordedRequest& out) {
  std::string data;
  char buffer[16384];
  std::size_t head_end = std::string::npos;
  while ((head_end = data.find("\r\n\r\n")) == std::string::npos) {
    const int n = channel.receive(buffer, sizeof buffer);
    if (n <= 0) return false;
    data.append(buffer, static_cast<std::size_t>(n));
  }
  // The head keeps the line end of its last line, so each search for "\r\n" below finds one, even
  // when there are no headers.
  out.head = data.substr(0, head_end + 2);
  std::string_view head = out.head;
  std::size_t line_end = head.find("\r\n");
  const std::string_view request_line = head.substr(0, line_end);
  const std::size_t sp1 = request_line.find(' ');
  const std::size_t sp2 = request_line.rfind(' ');
  out.method = std::string(request_line.substr(0, sp1));
  // In "GET /a HTTP/1.1" the spaces are at 3 and 6, so the target is the 2 characters from index
  // 4, "/a".
  out.target = std::string(request_line.substr(sp1 + 1, sp2 - sp1 - 1));
  std::size_t pos = line_end + 2;
  std::size_t content_length = 0;
  while (pos < head.size()) {
    line_end = head.find("\r\n", pos);
    const std::string_view line = head.substr(pos, line_end - pos);
    pos = line_end + 2;
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    out.headers.emplace_back(lower(line.substr(0, colon)),
                             std::string(trim(line.substr(colon + 1))));
    if (out.headers.back().first == "content-length")
      content_length = std::stoul(out.headers.back().second);
  }
  // The last read may have brought body bytes along with the head, so these are kept and only the
  // rest of the content length is waited for.
  out.body = data.substr(head_end + 4);
  while (out.body.size() < content_length) {
    const int n = channel.receive(buffer, sizeof buffer);
    if (n <= 0) return false;
    out.body.append(buffer, static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

// The comparison is exact and the stored names are lower-cased, so `name` must be lower-case too.
std::vector<std::string> RecordedRequest::values(std::string_view name) const {
  std::vector<std::string> out;
  for (const auto& [n, v] : headers) {
    if (n == name) out.push_back(v);
  }
  return out;
}

LocalHttpServer::LocalHttpServer(Handler handler, const TlsFiles* tls, std::string host)
    : handler_(std::move(handler)), address_(std::move(host)) {
  if (tls != nullptr) {
    tls_ = std::make_unique<TlsContext>();
    tls_->ctx = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate_chain_file(tls_->ctx, tls->certificate.c_str());
    SSL_CTX_use_PrivateKey_file(tls_->ctx, tls->key.c_str(), SSL_FILETYPE_PEM);
  }
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  int yes = 1;
  ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  ::inet_pton(AF_INET, address_.c_str(), &address.sin_addr);
  // Port 0 lets the system choose a free port, which getsockname reads back below.
  address.sin_port = 0;
  ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::listen(listen_fd_, 64);
  socklen_t length = sizeof address;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  // Started last, because the thread uses the listening socket as well as the mutex and vectors
  // declared after it.
  acceptor_ = std::thread([this] { accept_loop(); });
}

// The order matters: once the acceptor is joined no new worker can appear, so the remaining
// sockets can be shut down to wake workers waiting on them. The lock is released before the joins
// because a finishing worker needs it to remove its socket.
LocalHttpServer::~LocalHttpServer() {
  stopping_ = true;
  ::shutdown(listen_fd_, SHUT_RDWR);
  acceptor_.join();
  ::close(listen_fd_);
  {
    std::lock_guard lock(mutex_);
    for (int fd : open_fds_) ::shutdown(fd, SHUT_RDWR);
  }
  for (auto& worker : workers_) worker.join();
}

std::string LocalHttpServer::url(std::string_view path) const {
  return std::string(tls_ ? "https" : "http") + "://" + address_ + ":" + std::to_string(port_) +
         std::string(path);
}

std::vector<RecordedRequest> LocalHttpServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void LocalHttpServer::accept_loop() {
  while (!stopping_) {
    const int fd = ::accept(listen_fd_, nullptr, nullptr);
    if (fd < 0) return;
    std::lock_guard lock(mutex_);
    // Listed before its worker starts, so serve() finds the descriptor when it comes to close it.
    open_fds_.push_back(fd);
    workers_.emplace_back([this, fd] { serve(fd); });
  }
}

void LocalHttpServer::serve(int fd) {
  SSL* ssl = nullptr;
  bool ready = true;
  if (tls_) {
    ssl = SSL_new(tls_->ctx);
    SSL_set_fd(ssl, fd);
    ready = SSL_accept(ssl) > 0;
  }
  if (ready) {
    Channel channel(fd, ssl);
    RecordedRequest request;
    if (read_request(channel, request)) {
      {
        // Recorded before the handler runs, so a client that has its reply can count on requests()
        // holding the request. The lock ends first, so a handler that pauses does not hold up
        // other connections.
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
      }
      handler_(request, channel);
    }
    if (ssl != nullptr) SSL_shutdown(ssl);
  }
  SSL_free(ssl);
  ::shutdown(fd, SHUT_RDWR);
  // Closing and removing the descriptor under one lock keeps the destructor from shutting down a
  // number the system has since reused. The last entry fills the gap, so the list keeps no order.
  std::lock_guard lock(mutex_);
  for (auto& open : open_fds_) {
    if (open == fd) {
      ::close(fd);
      open = open_fds_.back();
      open_fds_.pop_back();
      break;
    }
  }
}

std::string http_response(int status,
                          const std::vector<std::pair<std::string, std::string>>& headers,
                          std::string_view body) {
  std::string out = "HTTP/1.1 " + std::to_string(status) + " Status\r\n";
  for (const auto& [name, value] : headers) out += name + ": " + value + "\r\n";
  if (status != 204 && status != 304)
    out += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  out += "Connection: close\r\n\r\n";
  out += body;
  return out;
}

std::string redirect_countdown(std::string_view target, std::string_view prefix, int status,
                               std::string landing) {
  // With the prefix "/r/", a target of "/r/2" redirects to "/r/1", then "/r/0" returns `landing`
  // unchanged as the whole response. The rest of the target must start with a number, or stoi
  // throws.
  const int left = std::stoi(std::string(target.substr(prefix.size())));
  if (left == 0) return landing;
  return http_response(status, {{"Location", std::string(prefix) + std::to_string(left - 1)}}, "");
}

TestCertificates::TestCertificates() {
  char pattern[] = "/tmp/tessarin-http-tls.XXXXXX";
  // On failure dir_ stays empty, which tells the destructor that there is nothing to remove.
  if (::mkdtemp(pattern) == nullptr) return;
  dir_ = pattern;
  ok_ = try_make_test_pki(dir_).has_value();
}

TestCertificates::~TestCertificates() {
  if (!dir_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
}

}  // namespace tessarin::testing
