// The envelope of every store file: "TSN1", a fresh random 12-byte nonce, then the AES-256-GCM
// ciphertext and its 16-byte tag under the store's data-encryption key, with no additional
// data. Neither operation touches the disk.
#pragma once

#include <cstddef>

#include "common/secure_bytes.h"
#include "crypto/crypto_error.h"
#include "crypto/primitives.h"
#include "store/local_store.h"

namespace tessarin::store {

inline constexpr std::size_t kSealedFileOverhead = 4 + 12 + 16;

// A new sealed file for the plaintext, or "encrypt failed".
crypto::CryptoResult<crypto::Bytes> seal_store_file(const LocalStore& store,
                                                    crypto::ByteView plaintext);
// The plaintext, or "decrypt failed" for anything that does not open under the store's key
// (too short, wrong magic, wrong key, altered or truncated bytes).
crypto::CryptoResult<SecureBytes> open_store_file(const LocalStore& store, crypto::ByteView data);

// Opens many files of one store, setting the store's key up once (as open_store_file each).
// Its copy of the key schedule is wiped when it is freed.
class SealedFileOpener {
 public:
  explicit SealedFileOpener(const LocalStore& store);
  crypto::CryptoResult<SecureBytes> open(crypto::ByteView data);

 private:
  crypto::Aes256GcmOpener cipher_;
};

}  // namespace tessarin::store
