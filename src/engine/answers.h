// Answer record of opening the local store, written as JSON in declaration order.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "pairwise/session_registry.h"

namespace tessarin::engine {

struct LocalStoreInitResult {
  bool ok = true;
  std::string root_path;
  bool dek_ready = true;
  bool already_ready = false;
  std::vector<crypto::SessionInfo> sessions;
  static constexpr std::string_view kTypeName = "LocalStoreInitResult";
  template <typename F>
  static void fields(F&& field, LocalStoreInitResult& r) {
    field("ok", r.ok);
    field("rootPath", r.root_path);
    field("dekReady", r.dek_ready);
    field("alreadyReady", r.already_ready);
    field("sessions", r.sessions);
  }
};

}  // namespace tessarin::engine
