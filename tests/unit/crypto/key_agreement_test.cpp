/*
 * Runs the key agreement between two generated identities and then sends messages over the
 * sessions it yields. The chain steps are pinned to fixed answers first, since both sides must
 * derive the same keys from them. The session tests then work on a Pair, whose two sessions change
 * with every message, so the order of encrypt and decrypt calls matters. Refusals are checked by
 * comparing a text snapshot of the receiving session before and after.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>

#include "crypto/chain_step.h"
#include "crypto/local_identity.h"
#include "crypto/session_cipher.h"
#include "crypto/x3dh.h"

namespace tessarin::crypto {
namespace {

// Takes the high four bits of each byte first, so 0x1f becomes "1f".
std::string hex(const std::uint8_t* data, std::size_t size) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < size; ++i) {
    out.push_back(digits[data[i] >> 4]);
    out.push_back(digits[data[i] & 15]);
  }
  return out;
}
std::string hex(const Key32& key) {
  return hex(key.data(), 32);
}

// Fills the key with start, start + 1 and so on, giving a fixed input that is easy to rebuild
// elsewhere.
Key32 counting_key(std::uint8_t start) {
  Key32 key;
  for (int i = 0; i < 32; ++i) key.bytes[i] = static_cast<std::uint8_t>(start + i);
  return key;
}

// Values computed independently from the published HKDF construction.
TEST(ChainStep, MatchesKnownAnswers) {
  Key32 ck = counting_key(0);
  ChainStep ratchet = ratchet_step(ck, 5);
  EXPECT_EQ(hex(ratchet.message_key),
            "c4e3ee4ccc40f8780918607703a9191652e2d0496530f26452b3cc271e2bad71");
  EXPECT_EQ(hex(ratchet.next_chain_key),
            "f23b8f66e4156b360957203ef8368e8d1d9ad918442445c64f9de2095ded0d12");
  // The same chain key and number as above must give other keys here, so the pairwise and group
  // chains do not share output.
  ChainStep sender = sender_key_step(ck, 5);
  EXPECT_EQ(hex(sender.message_key),
            "81bfd26e9a719aa70a30eebf444a3e350f6b7692f7d6d0a3d076727700c82307");
  EXPECT_EQ(hex(sender.next_chain_key),
            "a2fd4754dec40a08e3f518e0a38811537aa0940b75959bf22e06ff42133585c6");
  EXPECT_EQ(hex(derive_initial_chain_key(counting_key(32), kChainNameA)),
            "8a28c43899864c3769f86403469f300ea4928d4c01116ee9e4e4fb8f4f116abf");
  EXPECT_EQ(hex(ratchet_step(ck, 5).message_key), hex(ratchet.message_key));  // deterministic
}

// Two parties with a finished handshake: alice initiates and holds session a, bob responds and
// holds session b. The identities are generated by the member initialisers, before the constructor
// body uses them.
struct Pair {
  LocalIdentity alice = generate_identity();
  LocalIdentity bob = generate_identity();
  PairwiseSession a;
  PairwiseSession b;
  Pair() {
    // The bundle is taken before bob responds, because responding removes the prekey that the
    // bundle names.
    PublicBundle bundle = compute_public_bundle(bob);
    auto initiated = x3dh_initiate(alice.identity_private, bundle);
    // ASSERT macros return from the function, which a constructor does not allow, so EXPECT is
    // used.
    EXPECT_TRUE(initiated.ok());
    a = initiated->session;
    auto responded = x3dh_respond(bob, alice.identity_public, initiated->ephemeral_public,
                                  bundle.one_time_prekey_public);
    EXPECT_TRUE(responded.ok());
    b = *responded;
  }
};

TEST(KeyAgreement, BothRolesAgreeOnCrossedChains) {
  Pair p;
  // One side's sending chain is the other's receiving chain. The third check makes sure the two
  // directions differ, since equal chains would satisfy the first two as well.
  EXPECT_TRUE(p.a.send_chain_key == p.b.recv_chain_key);
  EXPECT_TRUE(p.a.recv_chain_key == p.b.send_chain_key);
  EXPECT_FALSE(p.a.send_chain_key == p.a.recv_chain_key);
  EXPECT_EQ(p.a.send_n, 0u);
  EXPECT_EQ(p.b.recv_n, 0u);
  EXPECT_EQ(p.a.peer_identity, p.bob.identity_public);
  EXPECT_EQ(p.b.peer_identity, p.alice.identity_public);
  EXPECT_TRUE(p.bob.one_time_prekeys.empty());  // the responder consumed its prekey
}

TEST(KeyAgreement, InitiatorNeedsAOneTimePrekey) {
  LocalIdentity alice = generate_identity();
  LocalIdentity bob = generate_identity();
  PublicBundle bundle = compute_public_bundle(bob);
  // The bundle is otherwise complete, so the missing one-time prekey alone causes the refusal.
  bundle.one_time_prekey_public.reset();
  auto initiated = x3dh_initiate(alice.identity_private, bundle);
  ASSERT_FALSE(initiated.ok());
  EXPECT_EQ(initiated.error().command_text(), "invalid public key");
}

TEST(KeyAgreement, ResponderPrekeySelection) {
  LocalIdentity alice = generate_identity();
  PublicKey ek = x25519_generate().public_key;
  LocalIdentity bob = generate_identity();
  ASSERT_TRUE(generate_one_time_prekeys(bob, 2).ok());  // ids 1, 2, 3
  // The public key is derived before the first response, as the private half leaves the map once
  // it is used.
  PublicKey third = x25519_public_from_private(bob.one_time_prekeys.at(3));

  // Named: exactly that one, even with lower ones held.
  ASSERT_TRUE(x3dh_respond(bob, alice.identity_public, ek, third).ok());
  EXPECT_EQ(bob.one_time_prekeys.count(3), 0u);
  EXPECT_EQ(bob.one_time_prekeys.size(), 2u);

  // Named but not held: the map stays as it was.
  auto missing = x3dh_respond(bob, alice.identity_public, ek, third);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().command_text(),
            "internal crypto error: OPK not found locally (already used or never uploaded "
            "\xE2\x80\x94 re-upload keys)");
  EXPECT_EQ(bob.one_time_prekeys.size(), 2u);

  // Not named: the lowest id, then none left.
  ASSERT_TRUE(x3dh_respond(bob, alice.identity_public, ek, std::nullopt).ok());
  // Ids 1 and 2 were left, so the unnamed request took 1 and the map now begins at 2.
  EXPECT_EQ(bob.one_time_prekeys.begin()->first, 2u);
  ASSERT_TRUE(x3dh_respond(bob, alice.identity_public, ek, std::nullopt).ok());
  auto none = x3dh_respond(bob, alice.identity_public, ek, std::nullopt);
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().command_text(), "internal crypto error: OPK already consumed");
}

// Reads the first four bytes as a big-endian number: 00 00 01 02 gives 258. The message must hold
// at least four bytes.
std::uint32_t number_of(const Bytes& message) {
  return (std::uint32_t{message[0]} << 24) | (std::uint32_t{message[1]} << 16) |
         (std::uint32_t{message[2]} << 8) | message[3];
}

TEST(SessionCipher, MessageLayout) {
  Pair p;
  auto first = session_encrypt(p.a, as_bytes(""));
  ASSERT_TRUE(first.ok());
  // An empty text still costs 32 bytes: 4 for the number, 12 for the nonce and 16 for the tag. The
  // ciphertext sits between nonce and tag and is as long as the text.
  ASSERT_EQ(first->size(), 32u);
  EXPECT_EQ(hex(first->data(), 16), std::string(32, '0'));  // number 0, nonce all zeros
  auto second = session_encrypt(p.a, as_bytes("hello"));
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(second->size(), 5u + 32u);
  EXPECT_EQ(number_of(*second), 1u);
  // The nonce ends in the message number, here 1, with zeros before it.
  EXPECT_EQ(hex(second->data() + 4, 12), "000000000000000000000001");
  // The responder's first reply also carries number 0.
  auto reply = session_encrypt(p.b, as_bytes("re"));
  ASSERT_TRUE(reply.ok());
  EXPECT_EQ(number_of(*reply), 0u);
}

// Joins both chain keys and both counters into one string, so a single comparison notices a change
// in any of them. The peer identity is not included.
std::string state_of(const PairwiseSession& s) {
  return hex(s.recv_chain_key) + "/" + std::to_string(s.recv_n) + "/" + hex(s.send_chain_key) +
         "/" + std::to_string(s.send_n);
}

// Every refused message leaves the receiving session exactly as it was.
TEST(SessionCipher, RefusedMessagesLeaveTheSessionUnchanged) {
  Pair p;
  Bytes m0 = *session_encrypt(p.a, as_bytes("zero"));
  Bytes m1 = *session_encrypt(p.a, as_bytes("one"));
  auto flipped = [](Bytes m, std::size_t at) {
    m[at] ^= 0x01;
    return m;
  };
  // The offsets follow the layout: byte 3 is the lowest byte of the number, byte 10 lies in the
  // nonce and byte 17 in the ciphertext. Flipping byte 3 turns number 0 into 1, which is within
  // the window, so distance alone does not explain that refusal.
  struct Case {
    const char* name;
    Bytes message;
  } cases[] = {
      {"truncated below the minimum", Bytes(m0.begin(), m0.begin() + 31)},
      {"tag cut short", Bytes(m0.begin(), m0.end() - 1)},
      {"ciphertext byte flipped", flipped(m0, 17)},
      {"tag byte flipped", flipped(m0, m0.size() - 1)},
      {"nonce byte flipped", flipped(m0, 10)},
      {"number changed", flipped(m0, 3)},
  };
  const std::string before = state_of(p.b);
  for (const auto& c : cases) {
    auto opened = session_decrypt(p.b, c.message);
    ASSERT_FALSE(opened.ok()) << c.name;
    EXPECT_EQ(opened.error().command_text(), "decrypt failed") << c.name;
    EXPECT_EQ(state_of(p.b), before) << c.name;
  }
  // The untouched message still opens after all the refusals, which shows the session is usable as
  // well as unchanged. Replaying it fails, and that failure does not stop the next message.
  auto zero = session_decrypt(p.b, m0);
  ASSERT_TRUE(zero.ok());
  EXPECT_EQ(std::string(zero->begin(), zero->end()), "zero");
  auto replay = session_decrypt(p.b, m0);
  ASSERT_FALSE(replay.ok());
  EXPECT_EQ(replay.error().command_text(), "decrypt failed");
  auto one = session_decrypt(p.b, m1);
  ASSERT_TRUE(one.ok());
  EXPECT_EQ(std::string(one->begin(), one->end()), "one");
}

// A message up to 2000 numbers ahead of the expected one opens (the numbers between are
// skipped); one further ahead, or behind, is refused and leaves the session as it was.
TEST(SessionCipher, NumbersAheadOpenWithinTheWindow) {
  struct Case {
    std::uint32_t skipped;
    bool opens;
  } cases[] = {{0, true}, {1, true}, {2000, true}, {2001, false}};
  for (const auto& c : cases) {
    Pair p;
    Bytes message;
    // Encrypts skipped + 1 messages and keeps the last, whose number equals skipped. With 2000 the
    // receiver expects 0 and gets 2000, the furthest number that opens.
    for (std::uint32_t i = 0; i <= c.skipped; ++i) message = *session_encrypt(p.a, as_bytes("m"));
    const std::string before = state_of(p.b);
    auto opened = session_decrypt(p.b, message);
    EXPECT_EQ(opened.ok(), c.opens) << c.skipped;
    if (c.opens) {
      // The receiver moves to the number after the one it opened, so the sender's next message
      // must open without any skipping.
      EXPECT_EQ(p.b.recv_n, c.skipped + 1) << c.skipped;
      Bytes next = *session_encrypt(p.a, as_bytes("next"));
      EXPECT_TRUE(session_decrypt(p.b, next).ok()) << c.skipped;
    } else {
      EXPECT_EQ(state_of(p.b), before) << c.skipped;
    }
  }
  Pair p;
  Bytes m0 = *session_encrypt(p.a, as_bytes("zero"));
  Bytes m1 = *session_encrypt(p.a, as_bytes("one"));
  ASSERT_TRUE(session_decrypt(p.b, m1).ok());
  const std::string before = state_of(p.b);
  EXPECT_FALSE(session_decrypt(p.b, m0).ok());  // behind
  EXPECT_FALSE(session_decrypt(p.b, m1).ok());  // the same number again
  EXPECT_EQ(state_of(p.b), before);
}

TEST(SessionCipher, CountersSaturate) {
  Pair p;
  constexpr std::uint32_t kMax = std::numeric_limits<std::uint32_t>::max();
  // Both counters are set by hand to the top value. They must stay there instead of wrapping to 0,
  // and two messages carrying the same number must still open in turn.
  p.a.send_n = kMax;
  p.b.recv_n = kMax;
  for (const char* text : {"a", "b"}) {
    Bytes m = *session_encrypt(p.a, as_bytes(text));
    EXPECT_EQ(number_of(m), kMax);
    EXPECT_EQ(p.a.send_n, kMax);
    auto opened = session_decrypt(p.b, m);
    ASSERT_TRUE(opened.ok());
    EXPECT_EQ(std::string(opened->begin(), opened->end()), text);
    EXPECT_EQ(p.b.recv_n, kMax);
  }
}

}  // namespace
}  // namespace tessarin::crypto
