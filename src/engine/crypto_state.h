// The managed crypto object shared by the local store, the pairwise engine and the group
// crypto, assembled from the layers' parts: the store's slot of the open local store
// (store::StoreState), the crypto store of identities and sessions (pairwise::PairwiseState) and
// the pending sender-key distribution payloads (group::GroupCryptoState). Each layer's code takes
// the part it owns, so no layer sees the ones above it.
//
// Lock order: "identity mutex" before "local store mutex" before "session meta mutex". The
// "session mutex" and the "skdm mutex" are never held together with another mutex.
#pragma once

#include "group/group_crypto_state.h"

namespace tessarin::crypto {

struct CryptoState : group::GroupCryptoState {};

}  // namespace tessarin::crypto
