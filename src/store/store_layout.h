// The store root and what lies directly under it, how the root is chosen, how a store is
// opened, and how the crypto files are wiped.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "common/secure_bytes.h"
#include "crypto/crypto_error.h"
#include "store/local_store.h"

namespace tessarin::store {

inline constexpr const char* kStoreRootName = "local_store_v1";
inline constexpr const char* kMessagesDir = "messages";
inline constexpr const char* kSessionsDir = "sessions";
inline constexpr const char* kSignalDir = "signal";
inline constexpr const char* kGroupsDir = "groups";
// The answers of the last messages each session opened (crypto/opened_messages.h).
inline constexpr const char* kOpenedDir = "opened";
inline constexpr const char* kIdentityFile = "identity_v1.blob";  // under signal/
inline constexpr const char* kPeersFile = "peers.enc";
inline constexpr const char* kMembershipFile = "membership.enc";
inline constexpr const char* kDekMirrorFile = "dek_mirror_v1";
inline constexpr const char* kBlobExtension = ".blob";

// <app data folder>/local_store_v1, or "could not resolve app data directory".
crypto::CryptoResult<std::filesystem::path> default_store_root();

// The root to open: the requested one when its canonical form lies inside the default root,
// the app data folder or the temporary folder (and it names no ".."), else the default root.
// The result is canonical as far as the path exists. Fails only when the app data folder
// cannot be resolved.
crypto::CryptoResult<std::filesystem::path> resolve_store_root(
    const std::optional<std::string>& requested);

// The canonical form of a path as far as it exists (links resolved), lexically normal beyond it,
// without a trailing separator. Roots are compared in this form.
std::filesystem::path canonical_store_path(const std::filesystem::path& path);

// Creates messages, sessions, signal and groups (with missing parents) under the root, in this
// order; the first failure is the I/O error.
crypto::CryptoResult<void> create_store_folders(const std::filesystem::path& root);

// Creates the folders and removes what interrupted writes left, then answers a new store keyed by
// `dek` with empty caches (engine/local_store_open.h fills them).
crypto::CryptoResult<LocalStore> open_store_root(std::filesystem::path root, const Key32& dek);

// Removes sessions, signal, groups, opened, peers.enc and membership.enc, recreates the first
// three folders and empties both caches. Leaves messages, the key and everything else alone. A
// removal that fails for any reason but "not found" is reported.
crypto::CryptoResult<void> wipe_crypto_files(LocalStore& store);

}  // namespace tessarin::store
