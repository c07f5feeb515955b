#include "http/commands.h"

#include "http/api_request.h"
#include "http/byte_fetch.h"
#include "http/link_preview.h"
#include "http/requests.h"

namespace tessarin::http {

CommandAnswer api_http_request(const CommandArgs& args) {
  TESSARIN_TRY_ASSIGN(auto req, read_arg<ApiHttpRequest>(args, "req"));
  return run_api_request(req, api_client_settings());
}

CommandAnswer fetch_http_bytes(const CommandArgs& args) {
  TESSARIN_TRY_ASSIGN(auto url, read_arg<std::string>(args, "url"));
  return run_byte_fetch(url, fetch_client_settings());
}

CommandAnswer unfurl_url(const CommandArgs& args) {
  TESSARIN_TRY_ASSIGN(auto url, read_arg<std::string>(args, "url"));
  return run_link_preview(url, preview_clients());
}

}  // namespace tessarin::http
