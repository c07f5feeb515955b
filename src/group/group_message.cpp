/*
 * Seals and opens group messages with a sender chain that moves forward one step per message. Both
 * directions derive the message key from the chain key and counter, and bind the conversation,
 * epoch and sender through the same additional data. A reader must parse the header first, since
 * its counter tells how far to step the chain. The functions change only the chain passed in;
 * saving it is the caller's task.
 */
#include "group/group_message.h"

#include <cstring>

#include "crypto/chain_step.h"

namespace tessarin::group {
namespace {

// Fills from the last byte back, taking the lowest byte each time: 0x0102 gives six zero bytes,
// then 01, 02.
void put_be64(std::uint8_t* out, std::uint64_t value) {
  for (int i = 7; i >= 0; --i) {
    out[i] = static_cast<std::uint8_t>(value & 0xFF);
    value >>= 8;
  }
}

void put_be32(std::uint8_t* out, std::uint32_t value) {
  for (int i = 3; i >= 0; --i) {
    out[i] = static_cast<std::uint8_t>(value & 0xFF);
    value >>= 8;
  }
}

// Undoes put_be64: each byte pushes the earlier ones up by eight bits. The caller must ensure that
// 8 bytes are readable.
std::uint64_t get_be64(const std::uint8_t* in) {
  std::uint64_t value = 0;
  for (int i = 0; i < 8; ++i) value = (value << 8) | in[i];
  return value;
}

std::uint32_t get_be32(const std::uint8_t* in) {
  std::uint32_t value = 0;
  for (int i = 0; i < 4; ++i) value = (value << 8) | in[i];
  return value;
}

}  // namespace

crypto::Bytes group_message_aad(std::string_view conversation_id, std::uint64_t epoch,
                                std::string_view sender_user_id) {
  // The size must match the writes below exactly. For ids "c1" and "u7" it is 2 + 1 + 8 + 1 + 2 =
  // 14 bytes.
  crypto::Bytes aad(conversation_id.size() + 1 + 8 + 1 + sender_user_id.size());
  std::uint8_t* p = aad.data();
  std::memcpy(p, conversation_id.data(), conversation_id.size());
  p += conversation_id.size();
  *p++ = 0;
  put_be64(p, epoch);
  p += 8;
  *p++ = 0;
  std::memcpy(p, sender_user_id.data(), sender_user_id.size());
  return aad;
}

crypto::CryptoResult<crypto::Bytes> seal_group_message(SenderChain& chain, std::uint64_t epoch,
                                                       std::string_view conversation_id,
                                                       std::string_view sender_user_id,
                                                       crypto::ByteView plaintext) {
  const std::uint32_t n = chain.n;
  crypto::ChainStep step = crypto::sender_key_step(chain.chain_key, n);
  // The old chain key is overwritten before sealing, so even a failed seal uses up this counter in
  // the caller's chain.
  chain.chain_key = step.next_chain_key;
  chain.n = saturating_increment(n);

  // A two-byte plaintext gives 44 + 2 = 46 bytes: a 28-byte header, then 18 bytes of ciphertext
  // and tag.
  crypto::Bytes message(kGroupOverhead + plaintext.size());
  std::memcpy(message.data(), kGroupMagic.data(), 4);
  put_be64(message.data() + 4, epoch);
  put_be32(message.data() + 12, n);
  // The nonce repeats bytes 4 to 15, epoch then counter, so it changes with each counter within an
  // epoch.
  std::memcpy(message.data() + 16, message.data() + 4, crypto::kGcmNonceSize);
  const crypto::Bytes aad = group_message_aad(conversation_id, epoch, sender_user_id);
  auto sealed = crypto::aes256gcm_seal_into(
      crypto::view(step.message_key), crypto::ByteView(message.data() + 16, crypto::kGcmNonceSize),
      aad, plaintext,
      std::span<std::uint8_t>(message.data() + kGroupHeaderSize,
                              plaintext.size() + crypto::kGcmTagSize));
  if (!sealed.ok()) return fail(crypto::CryptoError::encrypt_failed());
  return message;
}

std::optional<GroupMessageHeader> read_group_message_header(crypto::ByteView message) {
  // The length test comes first so that the reads at offsets 4 and 12 stay in bounds. Exactly 44
  // bytes is accepted and means an empty plaintext.
  if (message.size() < kGroupOverhead) return std::nullopt;
  if (std::memcmp(message.data(), kGroupMagic.data(), 4) != 0) return std::nullopt;
  return GroupMessageHeader{get_be64(message.data() + 4), get_be32(message.data() + 12)};
}

Result<SecureBytes, OpenFailure> open_group_message(SenderChain& chain, crypto::ByteView message,
                                                    const GroupMessageHeader& header,
                                                    std::string_view conversation_id,
                                                    std::string_view sender_user_id) {
  const std::uint32_t m = header.n;
  // Testing for a lower counter first keeps the unsigned subtraction from wrapping. A chain at 10
  // accepts 10 to 2010 and refuses 9 and 2011.
  if (m < chain.n || m - chain.n > kMaxSkippedCounters) return fail(OpenFailure::kOutOfWindow);
  SenderChain stepped = chain;
  // For a chain at 10 and message 13 this steps through 10, 11 and 12. Their message keys are not
  // kept, so once 13 opens those three can no longer be read.
  while (stepped.n < m) {
    crypto::ChainStep skipped = crypto::sender_key_step(stepped.chain_key, stepped.n);
    stepped.chain_key = skipped.next_chain_key;
    stepped.n = saturating_increment(stepped.n);
  }
  crypto::ChainStep step = crypto::sender_key_step(stepped.chain_key, m);
  // The epoch is covered by the additional data and the counter by the choice of key, so changing
  // either one in the header makes the tag fail.
  const crypto::Bytes aad = group_message_aad(conversation_id, header.epoch, sender_user_id);
  std::optional<SecureBytes> plaintext = crypto::aes256gcm_open(
      crypto::view(step.message_key), message.subspan(16, crypto::kGcmNonceSize), aad,
      message.subspan(kGroupHeaderSize));
  if (!plaintext.has_value()) return fail(OpenFailure::kNotAuthentic);
  // The caller's chain is written only from here on, after the tag has verified; in the example it
  // ends at 14.
  chain.chain_key = step.next_chain_key;
  chain.n = saturating_increment(m);
  return std::move(*plaintext);
}

}  // namespace tessarin::group
