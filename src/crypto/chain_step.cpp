#include "crypto/chain_step.h"

// The plain SHA-256 state functions are marked deprecated in OpenSSL 3 in favour of EVP, whose
// contexts allocate on every copy; a step copies a state six times (two per HMAC).
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/crypto.h>
#include <openssl/sha.h>

#include <array>
#include <cstring>

#include "crypto/primitives.h"

namespace tessarin::crypto {
namespace {

// The chain step runs for every message sealed or opened, so its HMACs are computed from
// keyed SHA-256 pad states (RFC 2104) held in plain SHA-256 states on the stack: a state is
// copied by value, so no step allocates. The zero salt of the extract is keyed once per
// process, the PRK once per step for its two expansions. Every state that held key material
// is wiped before it leaves scope.

class HmacKey {
 public:
  explicit HmacKey(ByteView key) {  // key of at most one block
    std::uint8_t pad[64];
    for (int round = 0; round < 2; ++round) {
      const std::uint8_t fill = round == 0 ? 0x36 : 0x5c;
      for (std::size_t i = 0; i < 64; ++i)
        pad[i] = static_cast<std::uint8_t>((i < key.size() ? key[i] : 0) ^ fill);
      SHA256_CTX& state = round == 0 ? inner_ : outer_;
      SHA256_Init(&state);
      SHA256_Update(&state, pad, 64);
    }
    OPENSSL_cleanse(pad, sizeof pad);
  }
  ~HmacKey() {
    OPENSSL_cleanse(&inner_, sizeof inner_);
    OPENSSL_cleanse(&outer_, sizeof outer_);
  }
  HmacKey(const HmacKey&) = delete;
  HmacKey& operator=(const HmacKey&) = delete;

  // HMAC(key, data) into out (32 bytes).
  void mac(ByteView data, std::uint8_t* out) const {
    SHA256_CTX work = inner_;
    std::uint8_t inner_hash[32];
    SHA256_Update(&work, data.data(), data.size());
    SHA256_Final(inner_hash, &work);
    work = outer_;
    SHA256_Update(&work, inner_hash, sizeof inner_hash);
    SHA256_Final(out, &work);
    OPENSSL_cleanse(inner_hash, sizeof inner_hash);
    OPENSSL_cleanse(&work, sizeof work);
  }

 private:
  SHA256_CTX inner_;
  SHA256_CTX outer_;
};

// HKDF-Extract with no salt: the RFC's default salt of 32 zero bytes as the HMAC key.
Key32 extract_without_salt(const Key32& input) {
  static const std::uint8_t kZeros[32] = {};
  static const HmacKey zero_salt(ByteView(kZeros, 32));
  Key32 prk;
  zero_salt.mac(view(input), prk.data());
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
  Key32 prk = extract_without_salt(chain_key);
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
  keyed.mac(msg.with_block_counter(), step.message_key.data());
  keyed.mac(ck.with_block_counter(), step.next_chain_key.data());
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
