#include "store/sealed_file.h"

#include <algorithm>
#include <cstring>

namespace tessarin::store {
namespace {

constexpr std::uint8_t kMagic[4] = {'T', 'S', 'N', '1'};
constexpr std::size_t kNonceOffset = 4;
constexpr std::size_t kBodyOffset = kNonceOffset + crypto::kGcmNonceSize;

}  // namespace

crypto::CryptoResult<crypto::Bytes> seal_store_file(const LocalStore& store,
                                                    crypto::ByteView plaintext) {
  crypto::Bytes out(kSealedFileOverhead + plaintext.size());
  std::memcpy(out.data(), kMagic, sizeof kMagic);
  std::span<std::uint8_t> nonce(out.data() + kNonceOffset, crypto::kGcmNonceSize);
  crypto::random_bytes(nonce);
  auto sealed = crypto::aes256gcm_seal_into(
      crypto::view(store.dek), nonce, {}, plaintext,
      std::span<std::uint8_t>(out.data() + kBodyOffset, plaintext.size() + crypto::kGcmTagSize));
  if (!sealed.ok()) return fail(crypto::CryptoError::encrypt_failed());
  return out;
}

namespace {

bool has_envelope(crypto::ByteView data) {
  return data.size() >= kSealedFileOverhead &&
         std::equal(kMagic, kMagic + sizeof kMagic, data.begin());
}

}  // namespace

crypto::CryptoResult<SecureBytes> open_store_file(const LocalStore& store, crypto::ByteView data) {
  if (!has_envelope(data)) return fail(crypto::CryptoError::decrypt_failed());
  auto plaintext = crypto::aes256gcm_open(crypto::view(store.dek),
                                          data.subspan(kNonceOffset, crypto::kGcmNonceSize), {},
                                          data.subspan(kBodyOffset));
  if (!plaintext) return fail(crypto::CryptoError::decrypt_failed());
  return std::move(*plaintext);
}

SealedFileOpener::SealedFileOpener(const LocalStore& store) : cipher_(crypto::view(store.dek)) {}

crypto::CryptoResult<SecureBytes> SealedFileOpener::open(crypto::ByteView data) {
  if (!has_envelope(data)) return fail(crypto::CryptoError::decrypt_failed());
  auto plaintext = cipher_.open(data.subspan(kNonceOffset, crypto::kGcmNonceSize), {},
                                data.subspan(kBodyOffset));
  if (!plaintext) return fail(crypto::CryptoError::decrypt_failed());
  return std::move(*plaintext);
}

}  // namespace tessarin::store
