// Opening the local store (key selection, caches, identity load, session restore) and wiping
// it: the calls behind local_store_init and local_store_wipe. They span every layer of the
// crypto object and take its mutexes in its lock order, one at a time.
#pragma once

#include "crypto/crypto_error.h"
#include "engine/answers.h"
#include "engine/crypto_state.h"
#include "platform/credentials/credential_store.h"
#include "store/requests.h"

namespace tessarin::engine {

class LocalStoreEngine {
 public:
  LocalStoreEngine(crypto::CryptoState& state, platform::CredentialStore& credentials)
      : state_(state), credentials_(credentials) {}

  // Opens the store at the requested (or the default) root. A store already open at that root
  // stays, and its key is confirmed in the credential store again.
  crypto::CryptoResult<LocalStoreInitResult> open(const store::LocalStoreInitRequest& request);
  // Deletes the messages and the crypto files of the open store, and with deleteDek gives it a
  // fresh key; the sessions in memory go, and the identity held is written again.
  crypto::CryptoResult<void> wipe(const store::LocalStoreWipeRequest& request);

 private:
  crypto::CryptoState& state_;
  platform::CredentialStore& credentials_;
};

}  // namespace tessarin::engine
