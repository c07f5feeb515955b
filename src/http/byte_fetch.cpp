/*
 * Turns an address into a record with the body in base64: the parsed address goes to
 * perform_request in serialized form, and a failure comes back as its text.
 */
#include "http/byte_fetch.h"

#include "common/base64.h"
#include "http/answers.h"
#include "url/url_parser.h"

namespace tessarin::http {

using url::parse_http_url;
using url::ParsedUrl;

ClientSettings fetch_client_settings() {
  ClientSettings s;
  s.total_timeout = std::chrono::seconds(15);
  s.connect_timeout = std::chrono::seconds(8);
  s.max_redirects = 5;
  s.body_limit = kFetchLimit;
  s.over_limit = OverLimit::kFail;
  s.public_destinations_only = true;
  return s;
}

Result<HttpBytesAnswer> run_byte_fetch(std::string_view url_text, const ClientSettings& settings) {
  TESSARIN_TRY_ASSIGN(ParsedUrl url, parse_http_url(url_text));
  HttpRequest request;
  request.url = url.serialization();
  auto response = perform_request(settings, request);
  if (!response.ok()) return fail(response.error().text());
  HttpBytesAnswer answer;
  // A 404 is an answer like any other.
  answer.status = response->status;
  answer.content_type = media_type(response->headers);
  answer.data_b64 = base64_encode(response->body);
  // Counts the raw bytes: 3 bytes give 3, though their base64 takes 4 characters.
  answer.size_bytes = response->body.size();
  return answer;
}

}  // namespace tessarin::http
