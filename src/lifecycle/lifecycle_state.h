// The managed lifecycle object: the boot status, computed once per process.
#pragma once

#include "common/named_mutex.h"

namespace tessarin::lifecycle {

struct LifecycleState {
  NamedMutex boot_mutex{"lifecycle boot mutex"};
};

}  // namespace tessarin::lifecycle
