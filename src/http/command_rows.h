// This subsystem's rows of the bridge contract (common/command_row.h). `Env` is the
// dispatcher's handler environment: env.state (the managed objects), env.platform (the platform
// services) and env.app (the application handle).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/command_row.h"
#include "http/answers.h"
#include "http/commands.h"
#include "http/requests.h"

namespace tessarin::http {

template <typename Env>
constexpr auto command_rows() {
  using Row = CommandRow<Env>;
  return std::array{
      Row{"api_http_request", RunMode::kAsync, takes<Arg<"req", ApiHttpRequest>>,
          answers<ApiHttpAnswer>,
          []([[maybe_unused]] Env& env, const CommandArgs& args) {
            return api_http_request(args);
          }},
      Row{"fetch_http_bytes", RunMode::kAsyncRemote, takes<Arg<"url", std::string>>,
          answers<HttpBytesAnswer>,
          []([[maybe_unused]] Env& env, const CommandArgs& args) {
            return fetch_http_bytes(args);
          }},
      Row{"unfurl_url", RunMode::kAsyncRemote, takes<Arg<"url", std::string>>, answers<LinkPreview>,
          []([[maybe_unused]] Env& env, const CommandArgs& args) { return unfurl_url(args); }},
  };
}

}  // namespace tessarin::http
