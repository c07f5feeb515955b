// One pairwise session: the two chain keys, the two counters and the peer identity it was
// agreed with. Released only through wipe_session, which overwrites every field.
#pragma once

#include <cstdint>
#include <optional>

#include "common/secure_bytes.h"
#include "crypto/primitives.h"

namespace tessarin::crypto {

struct PairwiseSession {
  Key32 send_chain_key;
  Key32 recv_chain_key;
  std::uint32_t send_n = 0;
  std::uint32_t recv_n = 0;
  std::optional<PublicKey> peer_identity;

  PairwiseSession() = default;
  PairwiseSession(const PairwiseSession&) = default;
  PairwiseSession& operator=(const PairwiseSession&) = default;
  ~PairwiseSession();
};

// Overwrites both chain keys, both counters and the peer identity with zeros.
void wipe_session(PairwiseSession& session);

}  // namespace tessarin::crypto
