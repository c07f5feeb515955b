// Answer record of opening the local store, written as JSON in declaration order.
#pragma once

#include <string>
#include <vector>

#include "common/record_fields.h"
#include "pairwise/session_registry.h"

namespace tessarin::engine {

struct LocalStoreInitResult {
  bool ok = true;
  std::string root_path;
  bool dek_ready = true;
  bool already_ready = false;
  std::vector<pairwise::SessionInfo> sessions;
  TESSARIN_RECORD_FIELDS(LocalStoreInitResult, (ok, "ok"), (root_path, "rootPath"),
                         (dek_ready, "dekReady"), (already_ready, "alreadyReady"),
                         (sessions, "sessions"));
};

}  // namespace tessarin::engine
