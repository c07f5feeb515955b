// Opening a local store with its caches: the store layer opens the root, the pairwise layer
// loads the peer identity records and the group layer the accepted members.
#pragma once

#include <filesystem>

#include "common/secure_bytes.h"
#include "crypto/crypto_error.h"
#include "store/local_store.h"

namespace tessarin::engine {

// Creates the folders, then loads peers.enc and membership.enc into a new store keyed by `dek`.
// A peers.enc that does not open is moved into a fresh quarantine folder; a membership.enc that
// does not open is deleted. Any other load failure fails the opening and leaves the file.
crypto::CryptoResult<store::LocalStore> open_local_store(std::filesystem::path root,
                                                         const Key32& dek);

}  // namespace tessarin::engine
