/*
 * Keeps the root and the key's digest as one pair under the mutex, so a comparison never meets one
 * key's digest beside another's root.
 */
#include "store/dek_keyring.h"

namespace tessarin::store {

bool DekKeyringRecord::holds(const std::filesystem::path& root, const Key32& dek) {
  const crypto::Digest digest = crypto::sha256(crypto::view(dek));
  NamedLock lock(mutex_);
  return root_.has_value() && *root_ == root && digest_ == digest;
}

void DekKeyringRecord::remember(const std::filesystem::path& root, const Key32& dek) {
  const crypto::Digest digest = crypto::sha256(crypto::view(dek));
  NamedLock lock(mutex_);
  root_ = root;
  digest_ = digest;
}

void DekKeyringRecord::forget() {
  NamedLock lock(mutex_);
  // An empty root alone makes holds() answer false.
  root_.reset();
  digest_ = crypto::Digest{};
}

}  // namespace tessarin::store
