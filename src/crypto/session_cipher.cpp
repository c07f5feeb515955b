/*
 * Seals and opens messages by taking a message key from ratchet_step for each number and storing
 * the next chain key in the session. Sending commits that step before the cipher runs, while
 * receiving commits it only once the message has opened.
 */
#include "crypto/session_cipher.h"

#include <limits>

#include "crypto/chain_step.h"

namespace tessarin::crypto {
namespace {

constexpr std::uint32_t kMaxCounter = std::numeric_limits<std::uint32_t>::max();

void put_u32(std::uint8_t* out, std::uint32_t n) {
  out[0] = static_cast<std::uint8_t>(n >> 24);
  out[1] = static_cast<std::uint8_t>(n >> 16);
  out[2] = static_cast<std::uint8_t>(n >> 8);
  out[3] = static_cast<std::uint8_t>(n);
}

std::uint32_t get_u32(const std::uint8_t* in) {
  return (std::uint32_t{in[0]} << 24) | (std::uint32_t{in[1]} << 16) | (std::uint32_t{in[2]} << 8) |
         in[3];
}

// Staying at the maximum avoids wrapping to 0, which would start the numbering again.
std::uint32_t saturating_next(std::uint32_t n) {
  return n == kMaxCounter ? kMaxCounter : n + 1;
}

}  // namespace

CryptoResult<Bytes> session_encrypt(PairwiseSession& session, ByteView plaintext) {
  const std::uint32_t n = session.send_n;
  // Because the step is stored first, a failed seal still uses up number n, and its message key is
  // not taken for a later message.
  ChainStep step = ratchet_step(session.send_chain_key, n);
  session.send_chain_key = step.next_chain_key;
  session.send_n = saturating_next(n);

  // The cipher's limit for one message (2^36 - 32 bytes) also keeps the size below from wrapping.
  if (plaintext.size() > (std::uint64_t{1} << 36) - 32) return fail(CryptoError::encrypt_failed());
  // Header, ciphertext and tag in one buffer: the cipher writes straight behind the header.
  Bytes out(kPairwiseOverhead + plaintext.size());
  put_u32(out.data(), n);
  // The vector starts zeroed, so bytes 4 to 11 are already the nonce's zeros. For n = 5, bytes 0
  // to 3 and 12 to 15 both read 00 00 00 05.
  put_u32(out.data() + 12, n);
  const Status sealed = aes256gcm_seal_into(
      view(step.message_key), ByteView(out.data() + 4, kGcmNonceSize), {}, plaintext,
      std::span<std::uint8_t>(out.data() + kPairwiseHeaderSize, plaintext.size() + kGcmTagSize));
  if (!sealed.ok()) return fail(CryptoError::encrypt_failed());
  return out;
}

CryptoResult<SecureBytes> session_decrypt(PairwiseSession& session, ByteView message) {
  if (message.size() < kPairwiseOverhead) return fail(CryptoError::decrypt_failed());
  const std::uint32_t n = get_u32(message.data());
  // The first test keeps the unsigned subtraction from wrapping. With recv_n = 10, number 9 is
  // refused, 2010 is accepted and 2011 is refused.
  if (n < session.recv_n || n - session.recv_n > kMaxSkippedMessages)
    return fail(CryptoError::decrypt_failed());
  // The chain is stepped over the skipped numbers on a copy; their message keys are dropped.
  Key32 chain_key = session.recv_chain_key;
  for (std::uint32_t skipped = session.recv_n; skipped < n; ++skipped)
    chain_key = ratchet_step(chain_key, skipped).next_chain_key;
  ChainStep step = ratchet_step(chain_key, n);
  auto opened = aes256gcm_open(view(step.message_key), message.subspan(4, kGcmNonceSize), {},
                               message.subspan(kPairwiseHeaderSize));
  if (!opened.has_value()) return fail(CryptoError::decrypt_failed());
  // Committing only after the tag has verified means a forged message cannot move the chain.
  session.recv_chain_key = step.next_chain_key;
  session.recv_n = saturating_next(n);
  return std::move(*opened);
}

}  // namespace tessarin::crypto
