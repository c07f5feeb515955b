#include "store/store_root_claim.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <system_error>
#include <vector>

#include "common/app_data_folder.h"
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

// The root and every folder above it up to the temporary folder (not the temporary folder
// itself, which every user shares), as far as they exist: each must be a real folder of this
// user's that no other user can write.
crypto::CryptoResult<void> check_private_folders(const fs::path& root) {
  const fs::path temp = canonical_store_path(temporary_folder());
  const fs::path path = canonical_store_path(root);
  std::vector<fs::path> folders;  // from the top down
  auto [at_temp, at_path] = std::mismatch(temp.begin(), temp.end(), path.begin(), path.end());
  if (at_temp == temp.end()) {
    fs::path folder = temp;
    for (auto part = at_path; part != path.end(); ++part) folders.push_back(folder /= *part);
  } else {
    folders.push_back(path);
  }
  for (const fs::path& folder : folders) {
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0) break;  // missing from here on: made by us
    std::string fault;
    if (!S_ISDIR(info.st_mode)) {
      fault = " is not a folder";
    } else if (info.st_uid != ::geteuid()) {
      fault = " belongs to another user";
    } else if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
      fault = " can be written by other users";
    }
    if (!fault.empty()) {
      return fail(crypto::CryptoError::local_store("store root " + root.string() +
                                                   " refused: " + folder.string() + fault));
    }
  }
  return {};
}

}  // namespace

bool outside_app_data_folder(const fs::path& root) {
  return !inside_app_data_folder(root);
}

crypto::CryptoResult<void> claim_store_root(const fs::path& root) {
  std::error_code ec;
  if (inside_app_data_folder(root)) return {};
  TESSARIN_TRY_VOID(check_private_folders(root));
  if (holds_marker(root)) return {};
  if (fs::exists(root, ec) && !fs::is_empty(root, ec)) return fail(not_the_stores(root));
  if (ec) return fail(crypto::CryptoError::from_io(ec));
  ec = create_private_folders(root);
  if (ec) return fail(crypto::CryptoError::from_io(ec));
  // Again now that every folder exists: one that another user made in the meantime is refused.
  TESSARIN_TRY_VOID(check_private_folders(root));
  Status written = write_file_atomic(root / kStoreMarkerFile, kMarkerText);
  if (!written.ok()) return fail(crypto::CryptoError::from_io(written.error()));
  return {};
}

crypto::CryptoResult<void> check_store_root_owned(const fs::path& root) {
  if (inside_app_data_folder(root)) return {};
  TESSARIN_TRY_VOID(check_private_folders(root));
  if (holds_marker(root)) return {};
  return fail(not_the_stores(root));
}

}  // namespace tessarin::store
