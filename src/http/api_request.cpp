#include "http/api_request.h"

#include "common/json_write.h"
#include "http/answers.h"
#include "http/http_text.h"
#include "url/url_parser.h"
#include "url/utf8_text.h"

namespace tessarin::http {
namespace {

// Upper case by the Unicode rules for the letters a method can reasonably hold; anything
// else outside ASCII cannot be a token and is only reported.
std::string upper_method(std::string_view text) {
  std::string out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    char32_t c = next_code_point(text, pos);
    // ASCII, Latin-1, Greek and the basic Cyrillic letters sit 32 above their capitals.
    if ((c >= 'a' && c <= 'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7) ||
        (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) || (c >= 0x430 && c <= 0x44F)) {
      c -= 32;
    } else if (c == 0xDF) {
      out += "SS";
      continue;
    } else if (c >= 0x450 && c <= 0x45F) {
      c -= 80;
    }
    append_utf8(out, c);
  }
  return out;
}

bool is_api_path(std::string_view path) {
  return path == "/v1" || path.starts_with("/v1/");
}

// A redirect of an API call stays on the server's API: the same scheme, host and port, and a
// path under /v1. The call's method, headers and body go along, so anywhere else is refused.
Status check_api_redirect(const std::string& from, const std::string& to) {
  const std::string refused = "redirect to " + to + " refused: ";
  auto source = parse_http_url(from);
  auto target = parse_http_url(to);
  if (!source.ok() || !target.ok()) return fail(refused + "not an http or https address");
  if (source->scheme() == "https" && target->scheme() == "http") {
    return fail(refused + "it leaves https for plain http");
  }
  if (source->scheme() != target->scheme() || source->host() != target->host() ||
      source->port_or_default() != target->port_or_default()) {
    return fail(refused + "another origin than the request's");
  }
  if (!is_api_path(target->path())) {
    return fail(refused + "only /v1/* API paths allowed (got " + std::string(target->path()) + ")");
  }
  return {};
}

}  // namespace

ClientSettings api_client_settings() {
  ClientSettings s;
  s.total_timeout = std::chrono::seconds(30);
  s.connect_timeout = std::chrono::seconds(10);
  s.max_redirects = 10;
  s.body_limit = kApiAnswerLimit;
  s.over_limit = OverLimit::kFail;
  s.public_destinations_only = false;
  return s;
}

CommandAnswer run_api_request(const ApiHttpRequest& req, const ClientSettings& settings) {
  TESSARIN_TRY_ASSIGN(ParsedUrl url, parse_http_url(req.url));
  const std::string path(url.path());
  if (!is_api_path(path)) {
    return fail("only /v1/* API paths allowed (got " + path + ")");
  }
  const std::string method = upper_method(trim_unicode_white_space(utf8_lossy(req.method)));
  if (method.empty()) return fail("method required");
  if (!is_token(method)) return fail("invalid method: " + method);

  HttpRequest request;
  request.method = method;
  request.url = url.serialization();
  if (req.headers) {
    for (const auto& [name, value] : *req.headers) {
      std::string lowered = lower_ascii(name);
      if (lowered == "host" || lowered == "connection" || lowered == "content-length") continue;
      request.headers.emplace_back(std::move(lowered), value);
    }
  }
  request.body = req.body;

  ClientSettings checked = settings;
  checked.redirect_check = check_api_redirect;
  auto response = perform_request(checked, request);
  if (!response.ok()) return fail(response.error().text());
  ApiHttpAnswer answer;
  answer.status = response->status;
  answer.headers.entries = collect_reported_headers(response->headers);
  answer.body = utf8_lossy(response->body);
  return json::write_value(answer);
}

}  // namespace tessarin::http
