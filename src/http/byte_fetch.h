// The remote byte fetch: the bytes behind an http or https address, for images the front end
// shows from blob addresses of its own.
#pragma once

#include <string_view>

#include "common/result.h"
#include "http/answers.h"
#include "http/http_client.h"

namespace tessarin::http {

inline constexpr std::size_t kFetchLimit = 10485760;

// 15 s in all, 8 s to connect, at most 5 redirects, no user agent, public destinations only,
// bodies of up to 10 MiB.
ClientSettings fetch_client_settings();

Result<HttpBytesAnswer> run_byte_fetch(std::string_view url, const ClientSettings& settings);

}  // namespace tessarin::http
