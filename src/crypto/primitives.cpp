/*
 * Turns OpenSSL's EVP calls into functions over byte spans and fixed-size keys, releasing keys and
 * contexts on every return path. Failures split in two: where a caller's or peer's input can be at
 * fault, the function returns an error, nullopt or false, while a failing random source, hash or
 * HMAC aborts the process. HMAC and both HKDF steps run through hmac_raw, and both ways of opening
 * AES-GCM end in gcm_open_keyed. The algorithm objects are built on first use and then shared.
 */
#include "crypto/primitives.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>
#include <openssl/rand.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace tessarin::crypto {
namespace {

// Does not return, so functions such as hkdf_extract can hand back a plain value with no error
// path.
[[noreturn]] void fatal(const char* what) {
  std::fprintf(stderr, "[tessarin] fatal: %s\n", what);
  std::abort();
}

// Algorithm objects fetched once per process and shared read-only by every thread. The HMAC
// template has its digest set and holds no key: each HMAC starts from a copy of it, which spares
// the digest lookup that setting the parameter costs on every fresh context.
struct Algorithms {
  EVP_CIPHER* aes256gcm = EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr);
  EVP_MAC* hmac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
  EVP_MD* sha256 = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  EVP_MAC_CTX* hmac_sha256 = nullptr;
  Algorithms() {
    if (aes256gcm == nullptr || hmac == nullptr || sha256 == nullptr)
      fatal("OpenSSL algorithms unavailable");
    // OpenSSL takes this parameter through a non-const char pointer, hence the local array; the
    // length 0 below tells it to measure the string itself.
    char digest_name[] = "SHA256";
    const OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest_name, 0),
        OSSL_PARAM_construct_end()};
    hmac_sha256 = EVP_MAC_CTX_new(hmac);
    if (hmac_sha256 == nullptr || EVP_MAC_CTX_set_params(hmac_sha256, params) != 1)
      fatal("HMAC setup failed");
  }
};

// A function-local static is initialised once even when several threads arrive together: the late
// ones wait until the constructor has finished.
const Algorithms& algorithms() {
  static const Algorithms algos;
  return algos;
}

// The deleters let every early return below release its OpenSSL object through unique_ptr.
struct PkeyFree {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct PkeyCtxFree {
  void operator()(EVP_PKEY_CTX* p) const { EVP_PKEY_CTX_free(p); }
};
struct CipherCtxFree {
  void operator()(EVP_CIPHER_CTX* p) const { EVP_CIPHER_CTX_free(p); }
};
struct MacCtxFree {
  void operator()(EVP_MAC_CTX* p) const { EVP_MAC_CTX_free(p); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* p) const { EVP_MD_CTX_free(p); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

// The context's key is cleansed when it is freed (OpenSSL's HMAC context does so).
Digest hmac_raw(ByteView key, std::initializer_list<ByteView> parts) {
  // Working on a copy keeps the shared template without a key and lets threads compute HMACs at
  // the same time.
  std::unique_ptr<EVP_MAC_CTX, MacCtxFree> ctx(EVP_MAC_CTX_dup(algorithms().hmac_sha256));
  // A null key pointer tells EVP_MAC_init that no key is being supplied, so an empty key is passed
  // as a valid pointer with length 0.
  static const std::uint8_t empty = 0;
  if (!ctx ||
      EVP_MAC_init(ctx.get(), key.empty() ? &empty : key.data(), key.size(), nullptr) != 1) {
    fatal("HMAC init failed");
  }
  // The parts are fed in order without separators, so the result is the HMAC of their
  // concatenation. Callers whose parts vary in length must make the boundaries unambiguous
  // themselves.
  for (ByteView part : parts) {
    if (!part.empty() && EVP_MAC_update(ctx.get(), part.data(), part.size()) != 1)
      fatal("HMAC update failed");
  }
  Digest out{};
  std::size_t len = 0;
  if (EVP_MAC_final(ctx.get(), out.data(), &len, out.size()) != 1 || len != out.size())
    fatal("HMAC final failed");
  return out;
}

}  // namespace

void random_bytes(std::span<std::uint8_t> out) {
  if (out.empty()) return;
  if (RAND_bytes(out.data(), static_cast<int>(out.size())) != 1) fatal("random source failed");
}

Key32 random_key() {
  Key32 key;
  random_bytes({key.data(), key.size()});
  return key;
}

PublicKey x25519_public_from_private(const Key32& private_key) {
  // OpenSSL computes the public half while loading the raw private key, so it only has to be read
  // back.
  Pkey pkey(EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, private_key.data(), 32));
  if (!pkey) fatal("X25519 key setup failed");
  PublicKey pub{};
  std::size_t len = pub.size();
  if (EVP_PKEY_get_raw_public_key(pkey.get(), pub.data(), &len) != 1 || len != 32)
    fatal("X25519 public key failed");
  return pub;
}

X25519KeyPair x25519_generate() {
  X25519KeyPair pair;
  // Any 32 bytes can serve as an X25519 private key because clamping happens inside the scalar
  // multiplication, so the random bytes need no adjustment.
  pair.private_key = random_key();
  pair.public_key = x25519_public_from_private(pair.private_key);
  return pair;
}

Result<Key32> x25519_agree(const Key32& private_key, const PublicKey& peer_public) {
  Pkey own(EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, private_key.data(), 32));
  Pkey peer(EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, peer_public.data(), 32));
  if (!own || !peer) return fail("invalid X25519 key");
  std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> ctx(
      EVP_PKEY_CTX_new_from_pkey(nullptr, own.get(), nullptr));
  if (!ctx || EVP_PKEY_derive_init(ctx.get()) != 1 ||
      EVP_PKEY_derive_set_peer(ctx.get(), peer.get()) != 1) {
    return fail("X25519 setup failed");
  }
  Key32 shared;
  std::size_t len = shared.size();
  // OpenSSL's derive itself refuses an all-zero secret, so its failure carries the same message as
  // the explicit check below.
  if (EVP_PKEY_derive(ctx.get(), shared.data(), &len) != 1 || len != 32)
    return fail("low-order public key");
  // ORing all 32 bytes without an early exit keeps the timing independent of where the first
  // non-zero byte sits.
  unsigned acc = 0;
  for (auto b : shared.bytes) acc |= b;
  if (acc == 0) return fail("low-order public key");
  return shared;
}

bool x25519_is_low_order(const PublicKey& public_key) {
  // Agreeing with a fixed non-zero scalar yields zero exactly for the small-order points.
  static const Key32 probe = [] {
    // The bytes run from 0x40 to 0x5F. Clamping leaves this scalar as it is: 0x40 already has its
    // low three bits clear, and 0x5F has bit 7 clear and bit 6 set. Being a multiple of 8, it
    // takes every small-order point to zero.
    Key32 k;
    for (std::size_t i = 0; i < 32; ++i) k.bytes[i] = static_cast<std::uint8_t>(0x40 + i);
    return k;
  }();
  // Any failure of the agreement counts as low order, so a setup error also leads to the key being
  // refused.
  return !x25519_agree(probe, public_key).ok();
}

Key32 hkdf_extract(std::optional<ByteView> salt, ByteView input) {
  static const std::uint8_t zeros[32] = {};
  // The salt is the HMAC key and the input its message. An empty salt is treated like an absent
  // one; since HMAC pads short keys with zeros, both would give the same result anyway.
  ByteView key = salt.has_value() && !salt->empty() ? *salt : ByteView(zeros, 32);
  Digest prk = hmac_raw(key, {input});
  Key32 out;
  std::memcpy(out.data(), prk.data(), 32);
  // Digest is a plain array that does not clear itself, so the copy of the secret is wiped by
  // hand.
  secure_zero(prk.data(), prk.size());
  return out;
}

SecureBytes hkdf_expand(const Key32& prk, ByteView info, std::size_t length) {
  SecureBytes out;
  // The block counter is a single byte starting at 1, so 255 blocks of 32 bytes (8160) is the most
  // it can number before wrapping to 0.
  if (length > std::size_t{255} * 32) fatal("HKDF output too long");
  Digest block{};
  std::size_t have = 0;
  // Each block is the HMAC of the previous block, the info and the counter. A length of 80 takes
  // three rounds, adding 32, 32 and 16 bytes; a length of 0 takes none.
  for (std::uint8_t counter = 1; out.size() < length; ++counter) {
    // Empty in the first round. Later it views block itself, which is fine because hmac_raw has
    // finished reading before its result is assigned.
    ByteView previous(block.data(), have == 0 ? 0 : 32);
    block = hmac_raw(view(prk), {previous, info, ByteView(&counter, 1)});
    have = 32;
    std::size_t take = std::min<std::size_t>(32, length - out.size());
    out.insert(out.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(take));
  }
  secure_zero(block.data(), block.size());
  return out;
}

Key32 hkdf_expand32(const Key32& prk, ByteView info) {
  // The first and only block of hkdf_expand for length 32: no previous block, then info, then the
  // counter byte 1.
  Digest block =
      hmac_raw(view(prk), {info, ByteView(reinterpret_cast<const std::uint8_t*>("\x01"), 1)});
  Key32 out;
  std::memcpy(out.data(), block.data(), 32);
  secure_zero(block.data(), block.size());
  return out;
}

Digest hmac_sha256(ByteView key, ByteView data) {
  return hmac_raw(key, {data});
}

Digest sha256(ByteView data) {
  Digest out{};
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  unsigned len = 0;
  if (!ctx || EVP_DigestInit_ex2(ctx.get(), algorithms().sha256, nullptr) != 1 ||
      EVP_DigestUpdate(ctx.get(), data.data(), data.size()) != 1 ||
      EVP_DigestFinal_ex(ctx.get(), out.data(), &len) != 1) {
    fatal("SHA-256 failed");
  }
  return out;
}

bool equal_constant_time(ByteView a, ByteView b) {
  // Only the contents are compared in constant time; differing lengths return at once.
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

Status aes256gcm_seal_into(ByteView key, ByteView nonce, ByteView aad, ByteView plaintext,
                           std::span<std::uint8_t> out) {
  // The caller must never use a nonce twice under one key, as GCM then loses both secrecy and
  // authenticity. The size checks come before anything is written; after a later failure, out may
  // hold partial ciphertext.
  if (key.size() != 32 || nonce.size() != kGcmNonceSize) return fail("invalid key or nonce size");
  // The cipher's limit for one message: 2^36 - 32 bytes.
  if (plaintext.size() > (std::uint64_t{1} << 36) - 32) return fail("plaintext too long");
  if (out.size() != plaintext.size() + kGcmTagSize) return fail("invalid output size");
  std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree> ctx(EVP_CIPHER_CTX_new());
  if (!ctx || EVP_EncryptInit_ex2(ctx.get(), algorithms().aes256gcm, key.data(), nonce.data(),
                                  nullptr) != 1) {
    return fail("cipher setup failed");
  }
  int len = 0;
  // A null output pointer makes EVP take the bytes as additional data, which has to go in before
  // any plaintext.
  if (!aad.empty() &&
      EVP_EncryptUpdate(ctx.get(), nullptr, &len, aad.data(), static_cast<int>(aad.size())) != 1) {
    return fail("cipher failed");
  }
  std::size_t done = 0;
  // EVP takes int lengths: feed large inputs in pieces.
  constexpr std::size_t kChunk = 1 << 30;
  // GCM writes as many bytes as it reads, so done is the offset in both buffers. A plaintext of
  // 2.5 GiB goes in as pieces of 1, 1 and 0.5 GiB.
  while (done < plaintext.size()) {
    std::size_t piece = std::min(kChunk, plaintext.size() - done);
    if (EVP_EncryptUpdate(ctx.get(), out.data() + done, &len, plaintext.data() + done,
                          static_cast<int>(piece)) != 1) {
      return fail("cipher failed");
    }
    done += static_cast<std::size_t>(len);
  }
  // For GCM this writes no bytes, but it completes the tag, which can be read only afterwards.
  if (EVP_EncryptFinal_ex(ctx.get(), out.data() + done, &len) != 1) return fail("cipher failed");
  if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kGcmTagSize,
                          out.data() + plaintext.size()) != 1) {
    return fail("cipher failed");
  }
  return {};
}

Result<Bytes> aes256gcm_seal(ByteView key, ByteView nonce, ByteView aad, ByteView plaintext) {
  // Tested here as well so that an oversized length is refused before the buffer is allocated.
  if (plaintext.size() > (std::uint64_t{1} << 36) - 32) return fail("plaintext too long");
  Bytes out(plaintext.size() + kGcmTagSize);
  TESSARIN_TRY_VOID(aes256gcm_seal_into(key, nonce, aad, plaintext, out));
  return out;
}

namespace {

// Decrypts and verifies under a context that holds the key; the nonce is set here.
std::optional<SecureBytes> gcm_open_keyed(EVP_CIPHER_CTX* ctx, ByteView nonce, ByteView aad,
                                          ByteView ciphertext_and_tag) {
  // The minimum length keeps the subtraction below from wrapping. An input of exactly 16 bytes is
  // a bare tag and opens to an empty plaintext.
  if (nonce.size() != kGcmNonceSize || ciphertext_and_tag.size() < kGcmTagSize) return std::nullopt;
  const std::size_t ct_len = ciphertext_and_tag.size() - kGcmTagSize;
  // Null cipher and key keep those already in the context. Setting the nonce starts a new message,
  // so the context can be used again even after a failed open.
  if (EVP_DecryptInit_ex2(ctx, nullptr, nullptr, nonce.data(), nullptr) != 1) return std::nullopt;
  int len = 0;
  if (!aad.empty() &&
      EVP_DecryptUpdate(ctx, nullptr, &len, aad.data(), static_cast<int>(aad.size())) != 1) {
    return std::nullopt;
  }
  // Until the final call succeeds this holds unverified plaintext, so no failure path returns it.
  SecureBytes out(ct_len);
  std::size_t done = 0;
  constexpr std::size_t kChunk = 1 << 30;
  while (done < ct_len) {
    std::size_t piece = std::min(kChunk, ct_len - done);
    if (EVP_DecryptUpdate(ctx, out.data() + done, &len, ciphertext_and_tag.data() + done,
                          static_cast<int>(piece)) != 1) {
      return std::nullopt;
    }
    done += static_cast<std::size_t>(len);
  }
  // The control call takes a non-const pointer, so the tag is copied out of the read-only input.
  std::uint8_t tag[kGcmTagSize];
  std::memcpy(tag, ciphertext_and_tag.data() + ct_len, kGcmTagSize);
  if (EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, kGcmTagSize, tag) != 1) return std::nullopt;
  // This is where the tag is compared; the updates above succeed on altered ciphertext too.
  if (EVP_DecryptFinal_ex(ctx, out.data() + done, &len) != 1) return std::nullopt;
  return out;
}

// The caller owns the returned context and must free it. The nonce is left unset until
// gcm_open_keyed supplies one.
EVP_CIPHER_CTX* keyed_gcm_context(ByteView key) {
  if (key.size() != 32) return nullptr;
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  if (ctx != nullptr &&
      EVP_DecryptInit_ex2(ctx, algorithms().aes256gcm, key.data(), nullptr, nullptr) != 1) {
    EVP_CIPHER_CTX_free(ctx);
    return nullptr;
  }
  return ctx;
}

}  // namespace

std::optional<SecureBytes> aes256gcm_open(ByteView key, ByteView nonce, ByteView aad,
                                          ByteView ciphertext_and_tag) {
  // Rejecting malformed input here spares the key setup.
  if (nonce.size() != kGcmNonceSize || ciphertext_and_tag.size() < kGcmTagSize) return std::nullopt;
  std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree> ctx(keyed_gcm_context(key));
  if (!ctx) return std::nullopt;
  return gcm_open_keyed(ctx.get(), nonce, aad, ciphertext_and_tag);
}

Aes256GcmOpener::Aes256GcmOpener(ByteView key) : ctx_(keyed_gcm_context(key)) {}

Aes256GcmOpener::~Aes256GcmOpener() {
  EVP_CIPHER_CTX_free(ctx_);
}

// Each call changes the nonce and cipher state in the shared context, so one opener must not be
// used by two threads at once.
std::optional<SecureBytes> Aes256GcmOpener::open(ByteView nonce, ByteView aad,
                                                 ByteView ciphertext_and_tag) {
  if (ctx_ == nullptr) return std::nullopt;
  return gcm_open_keyed(ctx_, nonce, aad, ciphertext_and_tag);
}

bool ed25519_verify(const PublicKey& public_key, ByteView message, ByteView signature) {
  if (signature.size() != 64) return false;
  Pkey pkey(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, public_key.data(), 32));
  if (!pkey) return false;
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  // No digest is named because Ed25519 does its own hashing; for the same reason the message is
  // verified in a single call.
  if (!ctx || EVP_DigestVerifyInit_ex(ctx.get(), nullptr, nullptr, nullptr, nullptr, pkey.get(),
                                      nullptr) != 1) {
    return false;
  }
  // OpenSSL may return 0 or a negative value on failure, so only exactly 1 counts as verified.
  return EVP_DigestVerify(ctx.get(), signature.data(), signature.size(), message.data(),
                          message.size()) == 1;
}

}  // namespace tessarin::crypto
