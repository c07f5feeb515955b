/*
 * Performs one HTTP request through a libcurl easy handle and turns the outcome into a response or
 * a failure with its stage. perform_request checks the header fields, configures a fresh handle
 * and blocks in curl_easy_perform, while the callbacks judge header blocks, body chunks and new
 * sockets against the settings. They share one Transfer, where a callback notes why it stops
 * before it aborts, because libcurl then reports just a general error. Those notes are therefore
 * read before libcurl's own code.
 */
#include "http/http_client.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

#include "http/destination_guard.h"
#include "http/http_text.h"
#include "http/test_overrides.h"

namespace tessarin::http {
namespace {

struct CurlDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// Threads that make their first request at the same time wait here until the one initialization is
// done.
void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Everything the callbacks of one transfer see.
struct Transfer {
  // Borrowed from perform_request's caller, and read by the callbacks until the transfer ends.
  const ClientSettings* settings = nullptr;
  bool admit_loopback = false;
  ResponseHeaderReader headers;
  std::string body;
  bool final_headers = false;                   // the blank line of a response that is not followed
  bool refused_destination = false;             // an address failed the destination check
  bool truncated = false;                       // stopped at the limit on purpose
  std::optional<unsigned long long> too_large;  // the size reported when over the limit
  bool head_request = false;                    // a declared length then announces no body
  std::string current_url;                      // the address whose answer is being read
  std::optional<std::string> refused_redirect;  // why the settings' redirect check said no
};

// A redirect status without a location field leads nowhere, so it counts as the final answer and
// its body is read under the limit.
bool is_followed_redirect(int status, const ResponseHeaderReader& headers) {
  const bool redirect =
      status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
  return redirect && first_field(headers.header_fields(), "location") != nullptr;
}

// The redirect's target as libcurl resolves it against the address being left.
std::optional<std::string> redirect_target(const std::string& from, const std::string& location) {
  // The first set stores the base and the second resolves the location against it, so the order
  // matters: leaving /v1/x with the location ../y gives /y.
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), curl_url_cleanup);
  if (!url || curl_url_set(url.get(), CURLUPART_URL, from.c_str(), 0) != CURLUE_OK ||
      curl_url_set(url.get(), CURLUPART_URL, location.c_str(),
                   CURLU_URLENCODE | CURLU_ALLOW_SPACE) != CURLUE_OK) {
    return std::nullopt;
  }
  char* text = nullptr;
  if (curl_url_get(url.get(), CURLUPART_URL, &text, 0) != CURLUE_OK) return std::nullopt;
  // The text belongs to libcurl, so it is copied before curl_free releases it.
  std::string out(text);
  curl_free(text);
  return out;
}

// Whether the settings let the transfer follow the redirect whose header block just ended; the
// address being read moves on with it.
bool admit_redirect(Transfer& t) {
  // The caller has already found a location field, so the pointer is not null here.
  const std::string location = *first_field(t.headers.header_fields(), "location");
  const auto target = redirect_target(t.current_url, location);
  if (!target) {
    t.refused_redirect = "redirect to " + location + " refused: not a valid address";
    return false;
  }
  if (t.settings->redirect_check) {
    if (Status checked = t.settings->redirect_check(t.current_url, *target); !checked.ok()) {
      t.refused_redirect = checked.error();
      return false;
    }
  }
  // With several redirects in a row, the next check must compare with the address just reached,
  // not with the first one.
  t.current_url = *target;
  return true;
}

// Gets one header line per call and acts when the blank line completes a block. Any return value
// other than the length makes libcurl abort the transfer.
size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t length = size * count;
  t->headers.feed_line(std::string_view(data, length));
  if (t->headers.block_complete()) {
    const int status = t->headers.status();
    // libcurl follows the Location of every 3xx answer, not only of the redirect codes.
    const bool leads_on = status >= 300 && status <= 399 &&
                          first_field(t->headers.header_fields(), "location") != nullptr;
    if (leads_on && t->settings->redirect_check && !admit_redirect(*t)) {
      return 0;  // refused before anything goes to the redirect's address
    }
    // Interim 1xx answers and redirects about to be followed are passed over, since another header
    // block comes after them.
    if (status >= 200 && !is_followed_redirect(status, t->headers)) {
      t->final_headers = true;
      const auto declared = t->headers.content_length();
      // Answers to HEAD, and 204 and 304, carry no body, so a large declared length in them is no
      // reason to refuse.
      const bool has_body = !t->head_request && status != 204 && status != 304;
      if (has_body && declared && *declared > t->settings->body_limit &&
          t->settings->over_limit == OverLimit::kFail) {
        // With OverLimit::kTruncate the transfer goes on instead, and on_body cuts the body at the
        // limit.
        t->too_large = *declared;
        return 0;  // not worth reading: refuse before the body
      }
      // A declared length within the limit is held in one piece, not grown by doubling.
      if (has_body && declared && *declared <= t->settings->body_limit) {
        t->body.reserve(static_cast<std::size_t>(*declared));
      }
    }
  }
  return length;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t length = size * count;
  const size_t limit = t->settings->body_limit;
  // The body never grows past the limit, so this cannot wrap around. With a limit of 10 and 8
  // bytes held, room is 2: a chunk of 2 fits, and a chunk of 3 goes over.
  const size_t room = limit - t->body.size();
  if (length <= room) {
    t->body.append(data, length);
    return length;
  }
  if (t->settings->over_limit == OverLimit::kTruncate) {
    t->body.append(data, room);
    // Returning 0 gives a write error even though the shortened body is wanted; this flag lets
    // perform_request treat it as success.
    t->truncated = true;
    return 0;
  }
  // Reading stops at the first byte past the limit.
  const auto declared = t->headers.content_length();
  // Without a declared length the true size is unknown, so the smallest size over the limit is
  // reported: 10485761 for a limit of 10485760.
  t->too_large = declared ? *declared : static_cast<unsigned long long>(limit) + 1;
  return 0;
}

// Runs when libcurl is about to connect, with the resolved address in hand. The check thus judges
// the address really used, also after a redirect, and not the host name.
curl_socket_t on_open_socket(void* user, curlsocktype purpose, curl_sockaddr* address) {
  auto* t = static_cast<Transfer*>(user);
  if (purpose == CURLSOCKTYPE_IPCXN && t->settings->public_destinations_only &&
      !is_public_destination(&address->addr, address->addrlen, t->admit_loopback)) {
    // libcurl may still try another address of the host, so this flag alone does not mean that the
    // request failed.
    t->refused_destination = true;
    return CURL_SOCKET_BAD;
  }
  return socket(address->family, address->socktype, address->protocol);
}

bool is_valid_field_value(std::string_view value) {
  for (char ch : value) {
    // Where char is signed, bytes from 0x80 up would be negative and fail the test below; as
    // unsigned they pass. Line breaks and zero bytes are turned away, as they would split or cut
    // the header line.
    const auto c = static_cast<unsigned char>(ch);
    if ((c < 32 && c != '\t') || c == 127) return false;
  }
  return true;
}

HttpFailure failure(FailureStage stage, std::string description) {
  return {stage, std::move(description)};
}

}  // namespace

std::string too_large_text(unsigned long long size, std::size_t limit) {
  return "response too large (" + std::to_string(size) + " > " + std::to_string(limit) + " bytes)";
}

// The prefix tells how far the request got. A body over the limit has no prefix, as its
// description is a full sentence already.
std::string HttpFailure::text() const {
  switch (stage) {
    case FailureStage::kClient:
      return "http client: " + description;
    case FailureStage::kRequest:
      return "request failed: " + description;
    case FailureStage::kReadBody:
      return "read body: " + description;
    case FailureStage::kTooLarge:
      return description;
  }
  return description;
}

// Blocks until the transfer ends. An HTTP error status such as 404 is a response, not a failure;
// failures are requests that could not be made, were refused or broke off.
Result<HttpResponse, HttpFailure> perform_request(const ClientSettings& settings,
                                                  const HttpRequest& request) {
  init_curl_once();
  // Header fields are checked before anything is sent.
  for (const auto& [name, value] : request.headers) {
    if (!is_token(name))
      return fail(failure(FailureStage::kRequest, "invalid header name `" + name + "`"));
    if (!is_valid_field_value(value)) {
      return fail(failure(FailureStage::kRequest, "invalid value for header `" + name + "`"));
    }
  }
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) return fail(failure(FailureStage::kClient, "could not create a client"));
  CURL* h = curl.get();
  Transfer transfer;
  transfer.settings = &settings;
  // Both the settings and the test hook must agree before the loopback address is let through.
  transfer.admit_loopback = settings.test_overrides && test_loopback_admitted();
  transfer.head_request = request.method == "HEAD";
  transfer.current_url = request.url;
  char error_text[CURL_ERROR_SIZE] = {0};

  // Once one option fails, ok stays false, so a single test after the last option covers them all
  // and nothing is sent with a half-configured handle.
  bool ok = true;
  const auto set = [&ok](CURLcode code) { ok = ok && code == CURLE_OK; };
  set(curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_text));
  set(curl_easy_setopt(h, CURLOPT_URL, request.url.c_str()));
  const char* protocols = settings.https_only ? "https" : "http,https";
  set(curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, protocols));
  set(curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, protocols));
  set(curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L));
  set(curl_easy_setopt(h, CURLOPT_MAXREDIRS, settings.max_redirects));
  // Custom authorization fields stay with the host they were meant for.
  set(curl_easy_setopt(h, CURLOPT_UNRESTRICTED_AUTH, 0L));
  set(curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(settings.total_timeout.count())));
  set(curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS,
                       static_cast<long>(settings.connect_timeout.count())));
  set(curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L));
  set(curl_easy_setopt(h, CURLOPT_PROXY, ""));
  set(curl_easy_setopt(h, CURLOPT_FORBID_REUSE, 1L));
  set(curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header));
  set(curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer));
  set(curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body));
  set(curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer));
  set(curl_easy_setopt(h, CURLOPT_OPENSOCKETFUNCTION, on_open_socket));
  set(curl_easy_setopt(h, CURLOPT_OPENSOCKETDATA, &transfer));
  if (settings.user_agent)
    set(curl_easy_setopt(h, CURLOPT_USERAGENT, settings.user_agent->c_str()));
  // A CA file named in the settings wins over the one for tests.
  std::optional<std::string> ca = settings.ca_file;
  if (!ca && settings.test_overrides) ca = test_ca_file();
  if (ca) set(curl_easy_setopt(h, CURLOPT_CAINFO, ca->c_str()));

  // Plain GET is libcurl's default and needs no option. A GET with a body does, because setting
  // the post fields would otherwise make it a POST.
  if (request.method == "HEAD") {
    set(curl_easy_setopt(h, CURLOPT_NOBODY, 1L));
  } else if (request.method != "GET" || request.body) {
    set(curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str()));
  }
  // The size is given explicitly, so zero bytes in the body do not end it. libcurl keeps only the
  // pointer, so request.body must stay unchanged until the transfer is over.
  if (request.body) {
    set(curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(request.body->size())));
    set(curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body->data()));
  }

  curl_slist* raw_list = nullptr;
  bool has_content_type = false, has_expect = false;
  for (const auto& [name, value] : request.headers) {
    // Compared in lower case only, so callers pass lower-case names, as run_api_request does.
    has_content_type = has_content_type || name == "content-type";
    has_expect = has_expect || name == "expect";
    // "name;" is how libcurl sends a field with an empty value.
    std::string line = name;
    line += value.empty() ? ";" : ": ";
    line += value;
    raw_list = curl_slist_append(raw_list, line.c_str());
  }
  // The body goes out without a content type of its own and without waiting for 100-continue.
  if (request.body && !has_content_type) raw_list = curl_slist_append(raw_list, "Content-Type:");
  if (request.body && !has_expect) raw_list = curl_slist_append(raw_list, "Expect:");
  // libcurl does not copy the list, so its owner has to live past curl_easy_perform; the same
  // holds for resolve_list.
  std::unique_ptr<curl_slist, SlistDeleter> header_list(raw_list);
  if (raw_list != nullptr) set(curl_easy_setopt(h, CURLOPT_HTTPHEADER, raw_list));
  curl_slist* raw_resolve = nullptr;
  for (const std::string& entry : settings.resolve)
    raw_resolve = curl_slist_append(raw_resolve, entry.c_str());
  std::unique_ptr<curl_slist, SlistDeleter> resolve_list(raw_resolve);
  if (raw_resolve != nullptr) set(curl_easy_setopt(h, CURLOPT_RESOLVE, raw_resolve));
  if (!ok) return fail(failure(FailureStage::kClient, "could not configure the client"));

  const CURLcode code = curl_easy_perform(h);
  // The callbacks' refusals all reach libcurl as a failed write, so the specific reasons are
  // looked at before the code.
  if (transfer.refused_redirect) {
    return fail(failure(FailureStage::kRequest, std::move(*transfer.refused_redirect)));
  }
  if (transfer.too_large) {
    return fail(
        failure(FailureStage::kTooLarge, too_large_text(*transfer.too_large, settings.body_limit)));
  }
  if (code != CURLE_OK && !(code == CURLE_WRITE_ERROR && transfer.truncated)) {
    // Both conditions are needed: a refused address followed by one that connects may still end in
    // a different error, such as a timeout.
    if (transfer.refused_destination && code == CURLE_COULDNT_CONNECT) {
      return fail(failure(FailureStage::kRequest, "destination address not allowed"));
    }
    std::string description = curl_easy_strerror(code);
    if (error_text[0] != '\0') description += std::string(": ") + error_text;
    // Once the final header block is in, a failure belongs to the body and carries the status.
    // Running out of redirects stays a request failure, whatever headers were read.
    const bool reading = transfer.final_headers && code != CURLE_TOO_MANY_REDIRECTS;
    HttpFailure failed =
        failure(reading ? FailureStage::kReadBody : FailureStage::kRequest, std::move(description));
    if (reading) failed.status = transfer.headers.status();
    failed.library_text = error_text;
    return fail(std::move(failed));
  }
  HttpResponse response;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.status);
  char* effective = nullptr;
  curl_easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &effective);
  // The address after any redirects, or the requested one if libcurl gives none.
  response.final_url = effective != nullptr ? effective : request.url;
  response.headers = transfer.headers.header_fields();
  response.body = std::move(transfer.body);
  return response;
}

}  // namespace tessarin::http
