#include "crypto/chain_step.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "crypto/primitives.h"

namespace tessarin::crypto {
namespace {

// The chain step runs for every message sealed or opened, so its HMACs are computed from
// keyed SHA-256 pad states (RFC 2104): the zero salt of the extract is keyed once per process,
// the PRK once per step for its two expansions. Every context that held key material is reset
// (its state wiped by OpenSSL) before it is released.

[[noreturn]] void fatal(const char* what) {
  std::fprintf(stderr, "[tessarin] fatal: %s\n", what);
  std::abort();
}

const EVP_MD* sha256_md() {
  static EVP_MD* md = [] {
    EVP_MD* fetched = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    if (fetched == nullptr) fatal("SHA-256 unavailable");
    return fetched;
  }();
  return md;
}

struct MdCtx {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  MdCtx() {
    if (ctx == nullptr) fatal("digest context allocation failed");
  }
  ~MdCtx() { EVP_MD_CTX_free(ctx); }
  MdCtx(const MdCtx&) = delete;
  MdCtx& operator=(const MdCtx&) = delete;
};

class HmacKey {
 public:
  explicit HmacKey(ByteView key) {  // key of at most one block
    std::uint8_t pad[64];
    for (int round = 0; round < 2; ++round) {
      const std::uint8_t fill = round == 0 ? 0x36 : 0x5c;
      for (std::size_t i = 0; i < 64; ++i)
        pad[i] = static_cast<std::uint8_t>((i < key.size() ? key[i] : 0) ^ fill);
      EVP_MD_CTX* ctx = round == 0 ? inner_.ctx : outer_.ctx;
      if (EVP_DigestInit_ex2(ctx, sha256_md(), nullptr) != 1 ||
          EVP_DigestUpdate(ctx, pad, 64) != 1) {
        fatal("HMAC key setup failed");
      }
    }
    OPENSSL_cleanse(pad, sizeof pad);
  }

  // HMAC(key, a || b) into out, computed in `work` (whose state is wiped when it is freed, or
  // when the next HMAC copies a pad state over it).
  void mac(ByteView a, ByteView b, std::uint8_t* out, const MdCtx& work) const {
    std::uint8_t inner_hash[32];
    unsigned len = 0;
    if (EVP_MD_CTX_copy_ex(work.ctx, inner_.ctx) != 1 ||
        EVP_DigestUpdate(work.ctx, a.data(), a.size()) != 1 ||
        (!b.empty() && EVP_DigestUpdate(work.ctx, b.data(), b.size()) != 1) ||
        EVP_DigestFinal_ex(work.ctx, inner_hash, &len) != 1 ||
        EVP_MD_CTX_copy_ex(work.ctx, outer_.ctx) != 1 ||
        EVP_DigestUpdate(work.ctx, inner_hash, 32) != 1 ||
        EVP_DigestFinal_ex(work.ctx, out, &len) != 1) {
      fatal("HMAC failed");
    }
    OPENSSL_cleanse(inner_hash, sizeof inner_hash);
  }

  ~HmacKey() {
    EVP_MD_CTX_reset(inner_.ctx);
    EVP_MD_CTX_reset(outer_.ctx);
  }

 private:
  MdCtx inner_;
  MdCtx outer_;
};

// HKDF-Extract with no salt: the RFC's default salt of 32 zero bytes as the HMAC key.
Key32 extract_without_salt(const Key32& input, const MdCtx& work) {
  static const std::uint8_t kZeros[32] = {};
  static const HmacKey zero_salt(ByteView(kZeros, 32));
  Key32 prk;
  zero_salt.mac(view(input), {}, prk.data(), work);
  return prk;
}

// Longest info: the sender-key label (26) + "msg" (3) + counter (4), then the block counter.
constexpr std::size_t kMaxInfo = 64;

struct Info {
  std::array<std::uint8_t, kMaxInfo> bytes{};
  std::size_t size = 0;
  void add(std::string_view text) {
    std::memcpy(bytes.data() + size, text.data(), text.size());
    size += text.size();
  }
  void add_counter(std::uint32_t n) {
    bytes[size++] = static_cast<std::uint8_t>(n >> 24);
    bytes[size++] = static_cast<std::uint8_t>(n >> 16);
    bytes[size++] = static_cast<std::uint8_t>(n >> 8);
    bytes[size++] = static_cast<std::uint8_t>(n);
  }
  // HKDF-Expand to one block: T(1) = HMAC(PRK, info || 0x01).
  ByteView with_block_counter() {
    bytes[size] = 0x01;
    return {bytes.data(), size + 1};
  }
};

ChainStep step_with_label(std::string_view label, const Key32& chain_key, std::uint32_t n) {
  const MdCtx work;  // one context for the step's three HMACs
  Key32 prk = extract_without_salt(chain_key, work);
  HmacKey keyed(view(prk));
  Info msg;
  msg.add(label);
  msg.add("msg");
  msg.add_counter(n);
  Info ck;
  ck.add(label);
  ck.add("ck");
  ck.add_counter(n);
  ChainStep step;
  keyed.mac(msg.with_block_counter(), {}, step.message_key.data(), work);
  keyed.mac(ck.with_block_counter(), {}, step.next_chain_key.data(), work);
  return step;
}

}  // namespace

Key32 derive_initial_chain_key(const Key32& root_key, std::string_view name) {
  Key32 prk = hkdf_extract(std::nullopt, view(root_key));
  Info info;
  info.add(kRatchetLabel);
  info.add(name);
  return hkdf_expand32(prk, ByteView(info.bytes.data(), info.size));
}

ChainStep ratchet_step(const Key32& chain_key, std::uint32_t n) {
  return step_with_label(kRatchetLabel, chain_key, n);
}

ChainStep sender_key_step(const Key32& chain_key, std::uint32_t n) {
  return step_with_label(kSenderKeyLabel, chain_key, n);
}

}  // namespace tessarin::crypto
