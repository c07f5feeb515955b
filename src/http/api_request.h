// The REST bridge: the front end's requests to the server's /v1 API.
#pragma once

#include "common/command.h"
#include "http/http_client.h"
#include "http/requests.h"

namespace tessarin::http {

// The bridge's client: 30 s in all, 10 s to connect, at most 10 redirects, no user agent,
// bodies of up to 64 MiB, any destination (a user's own server may be on their network).
ClientSettings api_client_settings();

CommandAnswer run_api_request(const ApiHttpRequest& req, const ClientSettings& settings);

}  // namespace tessarin::http
