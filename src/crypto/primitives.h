// The cryptographic primitives, all on OpenSSL 3: X25519, AES-256-GCM, HKDF-SHA256,
// HMAC-SHA256, SHA-256, Ed25519 and the system's random source. Algorithms are fetched once.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "common/secure_bytes.h"

struct evp_cipher_ctx_st;  // OpenSSL's EVP_CIPHER_CTX

namespace tessarin::crypto {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;
using PublicKey = std::array<std::uint8_t, 32>;
using Digest = std::array<std::uint8_t, 32>;

inline ByteView as_bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}
template <std::size_t N>
ByteView view(const SecretKey<N>& key) {
  return {key.data(), N};
}

// Fills `out` from the operating system's random source. A failure of the source is fatal.
void random_bytes(std::span<std::uint8_t> out);
Key32 random_key();

struct X25519KeyPair {
  Key32 private_key;
  PublicKey public_key{};
};

// A fresh key pair from the random source.
X25519KeyPair x25519_generate();
PublicKey x25519_public_from_private(const Key32& private_key);
// The shared secret; fails ("low-order public key") when the result is all zeros.
Result<Key32> x25519_agree(const Key32& private_key, const PublicKey& peer_public);
// True when agreeing with this public key can only give the all-zero secret (a small-order
// point); such keys are refused wherever a peer's key is accepted.
bool x25519_is_low_order(const PublicKey& public_key);

// HKDF-SHA256 (RFC 5869). An absent salt is the RFC's default (zeros of the hash length).
Key32 hkdf_extract(std::optional<ByteView> salt, ByteView input);
// `length` bytes, at most 255 * 32.
SecureBytes hkdf_expand(const Key32& prk, ByteView info, std::size_t length);
Key32 hkdf_expand32(const Key32& prk, ByteView info);

Digest hmac_sha256(ByteView key, ByteView data);
Digest sha256(ByteView data);
// Constant-time comparison of two byte strings of equal length.
bool equal_constant_time(ByteView a, ByteView b);

constexpr std::size_t kGcmNonceSize = 12;
constexpr std::size_t kGcmTagSize = 16;

// AES-256-GCM: ciphertext followed by the 16-byte tag. Fails only when the cipher refuses
// (for example a plaintext beyond its length limit).
Result<Bytes> aes256gcm_seal(ByteView key, ByteView nonce, ByteView aad, ByteView plaintext);
// The same into a caller's buffer of exactly plaintext.size() + 16 bytes.
Status aes256gcm_seal_into(ByteView key, ByteView nonce, ByteView aad, ByteView plaintext,
                           std::span<std::uint8_t> out);
// The plaintext, or nullopt when the tag does not verify (or the input is shorter than a tag).
std::optional<SecureBytes> aes256gcm_open(ByteView key, ByteView nonce, ByteView aad,
                                          ByteView ciphertext_and_tag);

// AES-256-GCM opening of many inputs under one key: the key is set up once, each input only
// sets its nonce. The context, key schedule included, is wiped by OpenSSL when it is freed.
class Aes256GcmOpener {
 public:
  // A key of another length than 32 bytes makes every open fail.
  explicit Aes256GcmOpener(ByteView key);
  ~Aes256GcmOpener();
  Aes256GcmOpener(const Aes256GcmOpener&) = delete;
  Aes256GcmOpener& operator=(const Aes256GcmOpener&) = delete;
  // As aes256gcm_open under the opener's key.
  std::optional<SecureBytes> open(ByteView nonce, ByteView aad, ByteView ciphertext_and_tag);

 private:
  ::evp_cipher_ctx_st* ctx_ = nullptr;  // null when the key could not be set up
};

// Ed25519 signature verification (RFC 8032).
bool ed25519_verify(const PublicKey& public_key, ByteView message, ByteView signature);

}  // namespace tessarin::crypto
