#include "store/store_root_claim.h"

#include <algorithm>
#include <system_error>

#include "common/atomic_file.h"
#include "common/private_folder.h"
#include "store/store_layout.h"

namespace tessarin::store {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kMarkerText = "tessarin local store\n";

bool inside_app_data_folder(const fs::path& root) {
  auto default_root = default_store_root();
  if (!default_root.ok()) return false;
  const fs::path folder = canonical_store_path(default_root->parent_path());
  const fs::path path = canonical_store_path(root);
  auto [at_folder, at_path] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
  return at_folder == folder.end();
}

bool holds_marker(const fs::path& root) {
  std::error_code ec;
  return fs::is_regular_file(root / kStoreMarkerFile, ec);
}

crypto::CryptoError not_the_stores(const fs::path& root) {
  return crypto::CryptoError::local_store("store root " + root.string() +
                                          " holds other files and no store marker");
}

}  // namespace

crypto::CryptoResult<void> claim_store_root(const fs::path& root) {
  std::error_code ec;
  if (inside_app_data_folder(root) || holds_marker(root)) return {};
  if (fs::exists(root, ec) && !fs::is_empty(root, ec)) return fail(not_the_stores(root));
  if (ec) return fail(crypto::CryptoError::from_io(ec));
  ec = create_private_folders(root);
  if (ec) return fail(crypto::CryptoError::from_io(ec));
  Status written = write_file_atomic(root / kStoreMarkerFile, kMarkerText);
  if (!written.ok()) return fail(crypto::CryptoError::from_io(written.error()));
  return {};
}

crypto::CryptoResult<void> check_store_root_owned(const fs::path& root) {
  if (inside_app_data_folder(root) || holds_marker(root)) return {};
  return fail(not_the_stores(root));
}

}  // namespace tessarin::store
