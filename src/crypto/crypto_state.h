// The managed crypto object shared by the local store, the pairwise engine and the group
// crypto: the crypto store, the slot of the open local store and the pending sender-key
// distribution payloads, each behind its named mutex.
//
// Lock order: "identity mutex" before "local store mutex" before "session meta mutex". The
// "session mutex" and the "skdm mutex" are never held together with another mutex.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "common/named_mutex.h"
#include "crypto/local_identity.h"
#include "crypto/pairwise_session.h"
#include "crypto/session_meta.h"
#include "group/skdm_payload.h"
#include "store/dek_keyring.h"
#include "store/local_store.h"

namespace tessarin::crypto {

struct CryptoStore {
  NamedMutex identity_mutex{"identity mutex"};
  std::unordered_map<std::string, LocalIdentity> identities;
  NamedMutex session_mutex{"session mutex"};
  std::unordered_map<std::string, PairwiseSession> sessions;
  NamedMutex session_meta_mutex{"session meta mutex"};
  std::unordered_map<std::string, SessionMeta> session_meta;
};

struct CryptoState {
  std::unique_ptr<CryptoStore> store = std::make_unique<CryptoStore>();
  NamedMutex local_store_mutex{"local store mutex"};
  std::optional<store::LocalStore> local_store;
  NamedMutex skdm_mutex{"skdm mutex"};
  std::unordered_map<std::string, group::SkdmPayload> pending_skdms;
  // Which data-encryption key the credential store is known to hold.
  store::DekKeyringRecord dek_record;
};

// The credential store with the state's record of the key it holds.
inline store::DekKeyring dek_keyring(CryptoState& state, platform::CredentialStore& credentials) {
  return store::DekKeyring{credentials, state.dek_record};
}

// Whether a local store is open. The answer may be stale once the mutex is released; callers
// that then find the slot empty answer "local store not initialized".
bool local_store_ready(CryptoState& state);

// Inserts a session and its metadata, replacing (and wiping) what the handle held before. The
// two mutexes are taken one after the other, never together.
void put_session(CryptoStore& store, std::string handle, const PairwiseSession& session,
                 SessionMeta meta);

// Inserts a local identity; a replaced identity's private keys are wiped as it is released.
void put_identity(CryptoStore& store, std::string handle, LocalIdentity identity);

}  // namespace tessarin::crypto
