// The store layer's part of the managed crypto object: the slot of the open local store behind
// the "local store mutex", and the record of which data-encryption key the credential store is
// known to hold.
#pragma once

#include <optional>

#include "common/named_mutex.h"
#include "platform/credentials/credential_store.h"
#include "store/dek_keyring.h"
#include "store/local_store.h"

namespace tessarin::store {

struct StoreState {
  NamedMutex local_store_mutex{"local store mutex"};
  std::optional<LocalStore> local_store;
  // Which data-encryption key the credential store is known to hold.
  DekKeyringRecord dek_record;
};

// The credential store with the state's record of the key it holds.
inline DekKeyring dek_keyring(StoreState& state, platform::CredentialStore& credentials) {
  return DekKeyring{credentials, state.dek_record};
}

// Whether a local store is open. The answer may be stale once the mutex is released; callers
// that then find the slot empty answer "local store not initialized".
bool local_store_ready(StoreState& state);

}  // namespace tessarin::store
