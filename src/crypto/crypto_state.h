// The managed crypto object shared by the local store, the pairwise engine and the group
// crypto: the crypto store, the slot of the open local store and the pending sender-key
// distribution payloads, each behind its named mutex.
#pragma once

#include "common/named_mutex.h"

namespace tessarin::crypto {

struct CryptoState {
  NamedMutex local_store_mutex{"local store mutex"};
  NamedMutex skdm_mutex{"skdm mutex"};
};

}  // namespace tessarin::crypto
