// The managed lifecycle object: the boot status, computed once per process, and the flag that
// lets the graceful shutdown run only once.
#pragma once

#include <atomic>
#include <optional>
#include <string>
#include <string_view>

#include "common/named_mutex.h"

namespace tessarin::lifecycle {

// The answer of lifecycle_take_boot_status.
struct BootStatus {
  bool unclean_exit = false;
  std::string detail;
  static constexpr std::string_view kTypeName = "BootStatus";
  template <typename F>
  static void fields(F&& field, BootStatus& r) {
    field("uncleanExit", r.unclean_exit);
    field("detail", r.detail);
  }

  bool operator==(const BootStatus&) const = default;
};

struct LifecycleState {
  NamedMutex boot_mutex{"lifecycle boot mutex"};
  std::optional<BootStatus> boot_status;  // guarded by boot_mutex
  std::atomic<bool> shutdown_started{false};
};

}  // namespace tessarin::lifecycle
