// The pairwise layer's part of the managed crypto object: the crypto store (local identities,
// sessions and their metadata, each behind its named mutex) above the store layer's part.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>

#include "common/named_mutex.h"
#include "crypto/local_identity.h"
#include "crypto/pairwise_session.h"
#include "crypto/session_meta.h"
#include "store/store_state.h"

namespace tessarin::pairwise {

struct CryptoStore {
  NamedMutex identity_mutex{"identity mutex"};
  std::unordered_map<std::string, crypto::LocalIdentity> identities;
  NamedMutex session_mutex{"session mutex"};
  std::unordered_map<std::string, crypto::PairwiseSession> sessions;
  NamedMutex session_meta_mutex{"session meta mutex"};
  std::unordered_map<std::string, crypto::SessionMeta> session_meta;
};

struct PairwiseState : store::StoreState {
  std::unique_ptr<CryptoStore> store = std::make_unique<CryptoStore>();
};

// Inserts a session and its metadata, replacing (and wiping) what the handle held before. The
// two mutexes are taken one after the other, never together.
void put_session(CryptoStore& store, std::string handle, const crypto::PairwiseSession& session,
                 crypto::SessionMeta meta);

// Inserts a local identity; a replaced identity's private keys are wiped as it is released.
void put_identity(CryptoStore& store, std::string handle, crypto::LocalIdentity identity);

}  // namespace tessarin::pairwise
