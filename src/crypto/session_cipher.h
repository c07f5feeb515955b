// Sealing and opening one pairwise message under a session. Message layout:
//   n (4 bytes, big-endian) | nonce (8 zero bytes, then n big-endian) | ciphertext | tag (16)
// with AES-256-GCM under the chain step's message key and no additional data. The caller holds
// the "session mutex" (or owns the session).
#pragma once

#include "crypto/crypto_error.h"
#include "crypto/pairwise_session.h"
#include "crypto/primitives.h"

namespace tessarin::crypto {

inline constexpr std::size_t kPairwiseHeaderSize = 16;
inline constexpr std::size_t kPairwiseOverhead = kPairwiseHeaderSize + kGcmTagSize;
// How far ahead of the expected number a received message may be: the numbers between are
// skipped (a message lost on the way, or a number the sender used for a message that never
// left it), and their keys are discarded.
inline constexpr std::uint32_t kMaxSkippedMessages = 2000;

// Advances the send side (before the cipher runs) and answers the message, or
// "encrypt failed" when the cipher refuses the plaintext.
CryptoResult<Bytes> session_encrypt(PairwiseSession& session, ByteView plaintext);

// Opens a message whose number is the expected one or up to kMaxSkippedMessages ahead of it,
// then expects the number after it. Anything else (short, a number behind or too far ahead,
// failed tag) is "decrypt failed" and leaves the session unchanged.
CryptoResult<SecureBytes> session_decrypt(PairwiseSession& session, ByteView message);

}  // namespace tessarin::crypto
