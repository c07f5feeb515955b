// The local identity in the open store: the sealed file signal/identity_v1.blob.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "crypto/crypto_error.h"
#include "crypto/local_identity.h"
#include "crypto/x3dh.h"
#include "pairwise/pairwise_state.h"
#include "store/local_store.h"

namespace tessarin::pairwise {

// Creates signal/ when missing and replaces the identity file. The caller holds the
// "local store mutex" (or owns the store).
crypto::CryptoResult<void> save_identity(const store::LocalStore& store,
                                         const crypto::LocalIdentity& identity);

// The stored identity; none when there is no file, or when the file does not open under the
// store's key (it is then moved aside, never deleted, so no key is lost for good).
crypto::CryptoResult<std::optional<crypto::LocalIdentity>> load_identity(
    const store::LocalStore& store);

// Saves the identity held under the handle when a store is open, holding the "identity mutex"
// and then the "local store mutex". Nothing to save (no store, no identity) is success.
crypto::CryptoResult<void> save_identity_if_store_open(PairwiseState& state,
                                                       const std::string& handle);
// Changes the identity held under the handle as one step: `change` runs on a copy while the
// "identity mutex" is held; when a store is open the copy is written (taking the "local store
// mutex" inside), and only then does it replace the identity in memory. A failed change or write
// leaves memory and the file as they were. No identity under the handle: IdentityNotFound.
crypto::CryptoResult<void> change_identity(
    PairwiseState& state, const std::string& handle,
    const std::function<crypto::CryptoResult<void>(crypto::LocalIdentity&)>& change);

// The key agreement (crypto/x3dh.h) under the "identity mutex", with the identity held under
// `handle`; "identity not found: " + handle when there is none.
crypto::CryptoResult<crypto::InitiatedSession> initiate_with_identity(
    CryptoStore& store, std::string_view handle, const crypto::PublicBundle& peer);
crypto::CryptoResult<crypto::PairwiseSession> respond_with_identity(
    CryptoStore& store, std::string_view handle, const crypto::PublicKey& initiator_identity,
    const crypto::PublicKey& initiator_ephemeral,
    const std::optional<crypto::PublicKey>& one_time_prekey_public);

}  // namespace tessarin::pairwise
