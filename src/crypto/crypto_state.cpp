/*
 * Guarded access to the shared crypto maps and the local store slot; each lock lasts only for its
 * own scope.
 */
#include "crypto/crypto_state.h"

namespace tessarin::crypto {

bool local_store_ready(CryptoState& state) {
  NamedLock lock(state.local_store_mutex, "local");
  return state.local_store.has_value();
}

void put_session(CryptoStore& store, std::string handle, const PairwiseSession& session,
                 SessionMeta meta) {
  {
    NamedLock lock(store.session_mutex);
    // The handle is copied here because the metadata insert moves it. Between the locks, a session
    // can briefly lack new metadata.
    store.sessions.insert_or_assign(handle, session);
  }
  {
    NamedLock lock(store.session_meta_mutex);
    store.session_meta.insert_or_assign(std::move(handle), std::move(meta));
  }
}

void put_identity(CryptoStore& store, std::string handle, LocalIdentity identity) {
  NamedLock lock(store.identity_mutex);
  store.identities.insert_or_assign(std::move(handle), std::move(identity));
}

}  // namespace tessarin::crypto
