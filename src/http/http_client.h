// One HTTP exchange on a client built for it alone (libcurl): time limits, a redirect limit,
// http and https only (redirects included), a bounded body and, for links from peers, a check
// of every address the client connects to.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/result.h"
#include "http/response_headers.h"

namespace tessarin::http {

// What to do when the body passes `body_limit` bytes.
enum class OverLimit {
  kFail,      // fail with "response too large (<n> > <limit> bytes)"
  kTruncate,  // stop reading and keep the first `body_limit` bytes
};

struct ClientSettings {
  std::chrono::milliseconds total_timeout{30000};
  std::chrono::milliseconds connect_timeout{10000};
  long max_redirects = 10;
  std::optional<std::string> user_agent;  // none sent when absent
  std::size_t body_limit = std::size_t{32} << 20;
  OverLimit over_limit = OverLimit::kFail;
  bool public_destinations_only = false;
  // Only https, for the request and every redirect (otherwise http and https).
  bool https_only = false;
  // The certificate authorities to trust instead of the system's. Unset, the
  // TESSARIN_TEST_CA_FILE override applies when `test_overrides` is on.
  std::optional<std::string> ca_file;
  // Whether the environment's test settings (test_overrides.h) apply to this client.
  bool test_overrides = true;
  // Fixed name resolutions, "host:port:address" (tests only: video hosts to a local server).
  std::vector<std::string> resolve;
  // Asked before each redirect is followed, with the address being left and the absolute one
  // the redirect leads to; an error refuses the redirect and ends the request with its text.
  std::function<Status(const std::string& from, const std::string& to)> redirect_check;
};

struct HttpRequest {
  std::string method = "GET";
  std::string url;  // a serialised, checked http or https URL
  std::vector<std::pair<std::string, std::string>> headers;  // names already lower-cased
  std::optional<std::string> body;
};

struct HttpResponse {
  long status = 0;
  std::vector<HeaderField> headers;  // of the final response, in arrival order
  std::string final_url;             // as the client reports it, after redirects
  std::string body;
};

enum class FailureStage {
  kClient,    // "http client: "
  kRequest,   // "request failed: "
  kReadBody,  // "read body: "
  kTooLarge,  // the whole text is the size message
};

struct HttpFailure {
  FailureStage stage;
  std::string description;
  long status = 0;           // the final response's status when its header block had arrived
  std::string library_text;  // libcurl's own message about the failure, when it gave one
  std::string text() const;  // the command's error text
};

Result<HttpResponse, HttpFailure> perform_request(const ClientSettings& settings,
                                                  const HttpRequest& request);

// The size message: "response too large (" + n + " > " + limit + " bytes)".
std::string too_large_text(unsigned long long size, std::size_t limit);

}  // namespace tessarin::http
