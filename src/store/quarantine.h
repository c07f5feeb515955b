// Quarantine folders: "quarantine_dek_mismatch_" + whole seconds since 1970 under the store
// root, holding data that no known key opens. A folder never replaces an earlier one: when the
// name is taken, "_1", "_2", ... is appended.
#pragma once

#include <filesystem>

#include "crypto/crypto_error.h"

namespace tessarin::store {

inline constexpr const char* kQuarantinePrefix = "quarantine_dek_mismatch_";

// Creates a new, empty quarantine folder under the root and answers its path.
crypto::CryptoResult<std::filesystem::path> create_quarantine_folder(
    const std::filesystem::path& root);

// Moves the store data that no known key opens into a new quarantine folder and leaves empty
// store folders behind. dek_mirror_v1 is overwritten and deleted, never moved.
crypto::CryptoResult<void> quarantine_store_data(const std::filesystem::path& root);

}  // namespace tessarin::store
