#include "http/commands.h"

#include "http/requests.h"

namespace tessarin::http {
namespace {

CommandAnswer not_implemented(const CommandArgs& args) {
  return fail("not implemented: " + args.command);
}

}  // namespace

CommandAnswer api_http_request(const CommandArgs& args) {
  TRY_ASSIGN([[maybe_unused]] auto req, read_arg<ApiHttpRequest>(args, "req"));
  return not_implemented(args);
}

CommandAnswer fetch_http_bytes(const CommandArgs& args) {
  TRY_ASSIGN([[maybe_unused]] auto url, read_arg<std::string>(args, "url"));
  return not_implemented(args);
}

CommandAnswer unfurl_url(const CommandArgs& args) {
  TRY_ASSIGN([[maybe_unused]] auto url, read_arg<std::string>(args, "url"));
  return not_implemented(args);
}

}  // namespace tessarin::http
