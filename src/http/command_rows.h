// This subsystem's rows of the bridge contract (common/command_row.h). `Env` is the
// dispatcher's handler environment: env.state (the managed objects), env.platform (the platform
// services) and env.app (the application handle).
#pragma once

#include <array>
#include <string>

#include "common/command_binding.h"
#include "common/command_row.h"
#include "http/commands.h"
#include "http/requests.h"

namespace tessarin::http {

template <typename Env>
constexpr auto command_rows() {
  return std::array{
      bound<Env, nullptr, &api_http_request, Arg<"req", ApiHttpRequest>>("api_http_request",
                                                                         RunMode::kAsync),
      bound<Env, nullptr, &fetch_http_bytes, Arg<"url", std::string>>("fetch_http_bytes",
                                                                      RunMode::kAsyncRemote),
      bound<Env, nullptr, &unfurl_url, Arg<"url", std::string>>("unfurl_url",
                                                                RunMode::kAsyncRemote),
  };
}

}  // namespace tessarin::http
