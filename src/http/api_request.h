// The REST bridge: the front end's requests to the server's /v1 API.
#pragma once

#include <cstddef>

#include "common/result.h"
#include "http/answers.h"
#include "http/http_client.h"
#include "http/requests.h"

namespace tessarin::http {

// The largest answer body the bridge reads. The largest answer the server's protocol allows
// this client is a message image's download (GET /v1/media/{id}): the record's few short fields
// and the encrypted image as standard base64. The server keeps images of up to its
// maxImageBytes, 10485760 bytes by default, which is 13981016 base64 characters; the front end
// sends images of at most 9437184 bytes and downloads nothing larger than an image (no file
// attachment is ever fetched). Every other answer is a record of short, bounded fields or a
// list of them; 32 MiB holds some 25000 contacts whose every text is as long as the protocol
// allows. A larger body is refused as soon as its declared length or the bytes received pass
// the limit, before it is held whole.
inline constexpr std::size_t kApiAnswerLimit = std::size_t{32} << 20;

// The bridge's client: 30 s in all, 10 s to connect, at most 10 redirects, no user agent,
// bodies of up to kApiAnswerLimit, any destination (a user's own server may be on their
// network).
ClientSettings api_client_settings();

Result<ApiHttpAnswer> run_api_request(const ApiHttpRequest& req, const ClientSettings& settings);

}  // namespace tessarin::http
