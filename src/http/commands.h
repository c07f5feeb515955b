// Front-end command handlers of this subsystem. Each reads its arguments, does its work and
// answers one JSON value or one error text.
#pragma once

#include "common/command.h"

namespace tessarin::http {

CommandAnswer api_http_request(const CommandArgs& args);
CommandAnswer fetch_http_bytes(const CommandArgs& args);
CommandAnswer unfurl_url(const CommandArgs& args);

}  // namespace tessarin::http
