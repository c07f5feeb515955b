// The group message "TSK1" (all integers big-endian):
//   "TSK1" | epoch (8) | n (4) | nonce (12: epoch then n again) | AES-256-GCM ciphertext | tag (16)
// sealed under the message key of the sender chain's step n, with the additional data
//   conversation id | 0x00 | epoch (8) | 0x00 | sender user id.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "common/secure_bytes.h"
#include "crypto/crypto_error.h"
#include "crypto/primitives.h"
#include "group/sender_chain.h"

namespace tessarin::group {

inline constexpr std::string_view kGroupMagic = "TSK1";
inline constexpr std::size_t kGroupHeaderSize = 28;
inline constexpr std::size_t kGroupOverhead = kGroupHeaderSize + crypto::kGcmTagSize;
// How far ahead of a chain's counter a message may be.
inline constexpr std::uint32_t kMaxSkippedCounters = 2000;

crypto::Bytes group_message_aad(std::string_view conversation_id, std::uint64_t epoch,
                                std::string_view sender_user_id);

// Steps the chain at its counter (the chain advances before the cipher runs) and answers the
// message, or "encrypt failed".
crypto::CryptoResult<crypto::Bytes> seal_group_message(SenderChain& chain, std::uint64_t epoch,
                                                       std::string_view conversation_id,
                                                       std::string_view sender_user_id,
                                                       crypto::ByteView plaintext);

struct GroupMessageHeader {
  std::uint64_t epoch = 0;
  std::uint32_t n = 0;
};
// The header of a well-formed message (at least 44 bytes, magic "TSK1"), else none.
std::optional<GroupMessageHeader> read_group_message_header(crypto::ByteView message);

enum class OpenFailure {
  kOutOfWindow,  // counter below the chain's or more than 2000 ahead: the chain is unchanged
  kNotAuthentic  // the tag did not verify: the chain is unchanged
};
// Opens a message whose header was read, stepping a copy of the chain up to its counter. On
// success the chain becomes the stepped copy (counter m + 1).
Result<SecureBytes, OpenFailure> open_group_message(SenderChain& chain, crypto::ByteView message,
                                                    const GroupMessageHeader& header,
                                                    std::string_view conversation_id,
                                                    std::string_view sender_user_id);

}  // namespace tessarin::group
