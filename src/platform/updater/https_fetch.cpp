/*
 * Downloads one URL into memory with a blocking libcurl transfer. curl hands received data in
 * chunks to on_data, which appends them to the response body through Sink until the cap would be
 * passed. The handle is freed before the outcome is judged, so the returns after the transfer need
 * no cleanup.
 */
#include "platform/updater/https_fetch.h"

#include <curl/curl.h>

#include <mutex>

namespace tessarin::platform {
namespace {

struct Sink {
  std::vector<std::uint8_t>* body;
  std::size_t max_bytes;
  bool too_large = false;
};

size_t on_data(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  std::size_t bytes = size * count;
  // A body may fill the cap exactly: with max_bytes 1048576 and 1048000 bytes stored, 576 more fit
  // and 577 are refused. Returning 0 for them makes curl abort the transfer.
  if (sink->body->size() + bytes > sink->max_bytes) {
    sink->too_large = true;
    return 0;
  }
  sink->body->insert(sink->body->end(), data, data + bytes);
  return bytes;
}

}  // namespace

Result<FetchResponse> https_get(const std::string& url, const FetchLimits& limits) {
  static std::once_flag global_init;
  std::call_once(global_init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  CURL* curl = curl_easy_init();
  if (curl == nullptr) return fail("cannot start an HTTP request");
  FetchResponse response;
  Sink sink{&response.body, limits.max_bytes};
  char error_text[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, static_cast<long>(limits.connect_timeout.count()));
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, static_cast<long>(limits.total_timeout.count()));
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, "Tessarin updater");
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &on_data);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_text);
  std::string ca = limits.ca_file ? limits.ca_file->string() : std::string();
  if (!ca.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, ca.c_str());
  CURLcode code = curl_easy_perform(curl);
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.status);
  curl_easy_cleanup(curl);
  // Tested before the curl code, because a refused chunk also ends the transfer with a write error
  // whose text would hide the real cause.
  if (sink.too_large)
    return fail("response larger than " + std::to_string(limits.max_bytes) + " bytes");
  if (code != CURLE_OK)
    return fail(error_text[0] != '\0' ? std::string(error_text) : curl_easy_strerror(code));
  // An HTTP error such as 404 also arrives here, so callers must check the status.
  return response;
}

}  // namespace tessarin::platform
