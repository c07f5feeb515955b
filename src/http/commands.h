// The commands of the REST bridge, the byte fetch and the link preview, each on the client
// settings of its own (read when the command runs, so the test overrides apply).
#pragma once

#include <string>

#include "common/result.h"
#include "http/answers.h"
#include "http/requests.h"

namespace tessarin::http {

Result<ApiHttpAnswer> api_http_request(const ApiHttpRequest& req);
Result<HttpBytesAnswer> fetch_http_bytes(const std::string& url);
Result<LinkPreview> unfurl_url(const std::string& url);

}  // namespace tessarin::http
