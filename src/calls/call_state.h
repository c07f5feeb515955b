// The managed call object: the room-key map and the one active call session.
#pragma once

#include "common/named_mutex.h"

namespace tessarin::calls {

struct CallState {
  NamedMutex keys_mutex{"call keys"};
};

}  // namespace tessarin::calls
