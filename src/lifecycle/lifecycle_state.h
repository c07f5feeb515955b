// The managed lifecycle object: the boot status, computed once per process, and the flag that
// lets the graceful shutdown run only once.
#pragma once

#include <atomic>
#include <optional>
#include <string>

#include "common/named_mutex.h"
#include "common/record_fields.h"

namespace tessarin::lifecycle {

// The answer of lifecycle_take_boot_status.
struct BootStatus {
  bool unclean_exit = false;
  std::string detail;
  TESSARIN_RECORD_FIELDS(BootStatus, (unclean_exit, "uncleanExit"), (detail, "detail"));

  bool operator==(const BootStatus&) const = default;
};

struct LifecycleState {
  NamedMutex boot_mutex{"lifecycle boot mutex"};
  std::optional<BootStatus> boot_status;  // guarded by boot_mutex
  std::atomic<bool> shutdown_started{false};
};

}  // namespace tessarin::lifecycle
