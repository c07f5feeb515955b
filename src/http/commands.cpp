/*
 * Runs the bridge's commands by pairing the runner of each with freshly built client settings, and
 * passes the runner's answer or error on unchanged.
 */
#include "http/commands.h"

#include "http/api_request.h"
#include "http/byte_fetch.h"
#include "http/link_preview.h"

namespace tessarin::http {

Result<ApiHttpAnswer> api_http_request(const ApiHttpRequest& req) {
  return run_api_request(req, api_client_settings());
}

Result<HttpBytesAnswer> fetch_http_bytes(const std::string& url) {
  return run_byte_fetch(url, fetch_client_settings());
}

Result<LinkPreview> unfurl_url(const std::string& url) {
  return run_link_preview(url, preview_clients());
}

}  // namespace tessarin::http
