#include "crypto/chain_step.h"

#include <array>
#include <cstring>

#include "crypto/primitives.h"

namespace tessarin::crypto {
namespace {

// Longest info: the sender-key label (26) + "msg" (3) + counter (4).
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
  ByteView view() const { return {bytes.data(), size}; }
};

ChainStep step_with_label(std::string_view label, const Key32& chain_key, std::uint32_t n) {
  Key32 prk = hkdf_extract(std::nullopt, crypto::view(chain_key));
  Info msg;
  msg.add(label);
  msg.add("msg");
  msg.add_counter(n);
  Info ck;
  ck.add(label);
  ck.add("ck");
  ck.add_counter(n);
  return ChainStep{hkdf_expand32(prk, msg.view()), hkdf_expand32(prk, ck.view())};
}

}  // namespace

Key32 derive_initial_chain_key(const Key32& root_key, std::string_view name) {
  Key32 prk = hkdf_extract(std::nullopt, view(root_key));
  Info info;
  info.add(kRatchetLabel);
  info.add(name);
  return hkdf_expand32(prk, info.view());
}

ChainStep ratchet_step(const Key32& chain_key, std::uint32_t n) {
  return step_with_label(kRatchetLabel, chain_key, n);
}

ChainStep sender_key_step(const Key32& chain_key, std::uint32_t n) {
  return step_with_label(kSenderKeyLabel, chain_key, n);
}

}  // namespace tessarin::crypto
