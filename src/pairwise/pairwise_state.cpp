/*
 * Inserts or replaces entries in the crypto store's maps, each under that map's own mutex, so
 * between the two steps of put_session another thread can find the session without its new
 * metadata.
 */
#include "pairwise/pairwise_state.h"

namespace tessarin::pairwise {

using crypto::LocalIdentity;
using crypto::PairwiseSession;
using crypto::SessionMeta;

void put_session(CryptoStore& store, std::string handle, const PairwiseSession& session,
                 SessionMeta meta) {
  {
    NamedLock lock(store.session_mutex);
    // The handle is copied here because the second insertion still needs it.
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

}  // namespace tessarin::pairwise
