// A store root outside the app data folder (one in the temporary folder) is used only when it
// is the store's own: missing or empty when it is first opened, and from then on holding the
// marker file that this first opening leaves there. So a folder shared with other files (the
// temporary folder itself) never becomes a store, and a wipe never deletes what another program
// keeps under names like messages/ or signal/. Roots inside the app data folder carry no marker.
// Such a root, and each folder between the temporary folder and it, must also be this user's
// alone: owned by the user and writable by nobody else, or another local user could have
// prepared the store (and its key) the person then opens.
#pragma once

#include <filesystem>

#include "crypto/crypto_error.h"

namespace tessarin::store {

inline constexpr const char* kStoreMarkerFile = "store_root_v1";

// Makes the root (with missing parents) and leaves the marker in a root outside the app data
// folder; refuses such a root when it holds other entries and no marker, changing nothing.
crypto::CryptoResult<void> claim_store_root(const std::filesystem::path& root);

// Refuses a root outside the app data folder that does not hold the marker.
crypto::CryptoResult<void> check_store_root_owned(const std::filesystem::path& root);

// Whether the root lies outside the app data folder (in the temporary folder).
bool outside_app_data_folder(const std::filesystem::path& root);

}  // namespace tessarin::store
