// One sender's hash chain within one epoch, and the group state of one conversation: the epoch,
// this device's own chain and the chains received from the other members. Chains wipe their
// key and counter when they are released or replaced.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "common/secure_bytes.h"

namespace tessarin::group {

inline constexpr std::uint32_t kMaxCounter = 0xFFFFFFFFu;
inline constexpr std::uint64_t kMaxEpoch = 0xFFFFFFFFFFFFFFFFull;

struct SenderChain {
  Key32 chain_key;
  std::uint32_t n = 0;

  SenderChain() = default;
  SenderChain(const SenderChain&) = default;
  SenderChain& operator=(const SenderChain& other) {
    if (this != &other) {
      chain_key = other.chain_key;
      n = other.n;
    }
    return *this;
  }
  ~SenderChain() { wipe(); }
  void wipe() {
    secure_zero(chain_key.bytes, Key32::size());
    secure_zero(&n, sizeof(n));
  }
};

inline std::uint32_t saturating_increment(std::uint32_t n) {
  return n == kMaxCounter ? n : n + 1;
}

struct GroupState {
  std::string conversation_id;
  std::string local_user_id;
  std::optional<SenderChain> own;
  std::uint64_t group_epoch = 1;
  // Sender user id -> chain; std::string orders its keys byte by byte.
  std::map<std::string, SenderChain> remotes;
};

// A fresh own chain: 32 random bytes, counter 0. The old own chain is wiped.
void mint_own_sender_chain(GroupState& state);

// The epoch moves on by one (saturating), every remote chain goes, a fresh own chain is minted.
void reset_group_epoch(GroupState& state);

}  // namespace tessarin::group
