// The local identity in the open store: the sealed file signal/identity_v1.blob.
#pragma once

#include <optional>
#include <string>

#include "crypto/crypto_error.h"
#include "crypto/crypto_state.h"
#include "crypto/local_identity.h"
#include "store/local_store.h"

namespace tessarin::crypto {

// Creates signal/ when missing and replaces the identity file. The caller holds the
// "local store mutex" (or owns the store).
CryptoResult<void> save_identity(const store::LocalStore& store, const LocalIdentity& identity);

// The stored identity; none when there is no file, or when the file does not open under the
// store's key (it is then moved aside, never deleted, so no key is lost for good).
CryptoResult<std::optional<LocalIdentity>> load_identity(const store::LocalStore& store);

// Saves the identity held under the handle when a store is open, holding the "identity mutex"
// and then the "local store mutex". Nothing to save (no store, no identity) is success.
CryptoResult<void> save_identity_if_store_open(CryptoState& state, const std::string& handle);
// The same with every failure discarded.
void persist_identity_if_store_open(CryptoState& state, const std::string& handle);

}  // namespace tessarin::crypto
