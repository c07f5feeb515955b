// The symmetric chain step: one chain key gives a per-message key and the next chain key.
// Pure functions; the caller stores the next chain key.
#pragma once

#include <cstdint>
#include <string_view>

#include "common/secure_bytes.h"

namespace tessarin::crypto {

inline constexpr std::string_view kRootLabel = "DudazudoRirad/X3DH/v1";
inline constexpr std::string_view kRatchetLabel = "DudazudoRirad/Ratchet/v1";
inline constexpr std::string_view kSenderKeyLabel = "DudazudoRirad/SenderKey/v1";
inline constexpr std::string_view kChainNameA = "alice-send";
inline constexpr std::string_view kChainNameB = "alice-recv";

struct ChainStep {
  Key32 message_key;
  Key32 next_chain_key;
};

// HKDF-Expand(HKDF-Extract(no salt, root key), ratchet label || name).
Key32 derive_initial_chain_key(const Key32& root_key, std::string_view name);
// The pairwise step under the ratchet label.
ChainStep ratchet_step(const Key32& chain_key, std::uint32_t n);
// The same step under the sender-key label, for the group sender chains.
ChainStep sender_key_step(const Key32& chain_key, std::uint32_t n);

}  // namespace tessarin::crypto
