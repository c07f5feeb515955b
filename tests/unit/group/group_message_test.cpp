/*
 * Tests sealing and opening group messages with sender chains, partly through the commands and
 * partly by sealing directly from a copied chain. The fixture hands bob alice's chain by writing
 * it into his stored state, and share can repeat this to reset him to her current position.
 * Sealing through the command moves alice's stored chain; sealing from a copy leaves it where it
 * was. Most tests then look at both the answer and bob's stored chain, because failures differ in
 * whether they keep, advance or remove it.
 */
#include "group/group_message.h"

#include <gtest/gtest.h>

#include "common/base64.h"
#include "crypto/chain_step.h"
#include "unit/group/group_test_support.h"

namespace tessarin::group {
namespace {

using json::Ordered;
using testing::Member;

// alice seals into group "g"; bob holds a copy of her chain.
struct GroupPair : ::testing::Test {
  Member alice{"alice"};
  Member bob{"bob"};
  void SetUp() override {
    alice.init("g", {"bob"}, 2);
    bob.init("g", {"alice"}, 2);
    share();
  }
  // Replaces bob's copy with alice's chain as it stands now. Messages she sealed earlier then lie
  // behind his counter and no longer open.
  void share() {
    GroupState mine = alice.stored("g");
    GroupState theirs = bob.stored("g");
    theirs.remotes["alice"] = *mine.own;
    bob.store_state(theirs);
  }
  // Each call advances alice's stored chain by one step, until the counter reaches its maximum.
  std::string seal(const std::string& plaintext) {
    Ordered answer = alice.ok("crypto_group_encrypt",
                              {{"request", {{"conversationId", "g"}, {"plaintext", plaintext}}}});
    EXPECT_EQ(answer["groupEpoch"], 2);
    EXPECT_EQ(answer["contentType"], "signal_sender_key");
    return answer["ciphertextB64"];
  }
  Ordered open_args(const std::string& ciphertext, const std::string& sender = "alice",
                    Ordered epoch = nullptr, const std::string& conversation = "g") {
    Ordered request = {
        {"conversationId", conversation}, {"senderUserId", sender}, {"ciphertextB64", ciphertext}};
    request["groupEpoch"] = epoch;  // null reads as "no epoch given"
    return {{"request", request}};
  }
  std::string open(const std::string& ciphertext, const std::string& sender = "alice",
                   Ordered epoch = nullptr) {
    return bob.text("crypto_group_decrypt", open_args(ciphertext, sender, epoch));
  }
  std::uint32_t bobs_counter() { return bob.stored("g").remotes["alice"].n; }
  bool bob_holds_alice() { return bob.stored("g").remotes.count("alice") == 1; }
};

// The plaintext is pasted in unescaped, so it must not hold quotes or backslashes.
std::string ok_answer(const std::string& plaintext) {
  return R"({"status":"ok","plaintext":")" + plaintext +
         R"(","groupEpoch":2,"expectedEpoch":null,"gotEpoch":null})";
}
std::string status_answer(const std::string& status) {
  return R"({"status":")" + status +
         R"(","plaintext":null,"groupEpoch":2,"expectedEpoch":null,"gotEpoch":null})";
}
// Left open after gotEpoch; a test appends the number and the closing brace, as in "3}".
const std::string kMismatchRequest =
    R"({"status":"epoch_mismatch","plaintext":null,"groupEpoch":2,"expectedEpoch":2,"gotEpoch":)";

// Flips the lowest bit of one decoded byte. The offset must lie within the decoded message.
std::string flip(const std::string& b64, std::size_t offset) {
  SecureBytes bytes = *base64_decode(b64);
  bytes[offset] ^= 0x01;
  return base64_encode(bytes);
}

TEST_F(GroupPair, MessagesOpenInOrderAndTheLayoutIsFixed) {
  const std::string empty = seal("");
  // An empty plaintext still takes 44 bytes: 16 of header, 12 that repeat part of it, and 16 more.
  // In base64 that is 15 groups of 4, or 60 characters.
  EXPECT_EQ(empty.size(), 60u);
  SecureBytes bytes = *base64_decode(empty);
  ASSERT_EQ(bytes.size(), 44u);
  // The header is the magic, the epoch in 8 bytes and the counter in 4, high byte first. The
  // length 16 is passed because the literal contains zero bytes.
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 16),
            std::string("TSK1\0\0\0\0\0\0\0\2\0\0\0\0", 16));
  // Bytes 16 to 27 repeat the epoch and counter from bytes 4 to 15.
  EXPECT_TRUE(std::equal(bytes.begin() + 4, bytes.begin() + 16, bytes.begin() + 16));
  EXPECT_EQ(open(empty), ok_answer(""));
  EXPECT_EQ(open(seal("h\xC3\xA9llo")), ok_answer("h\xC3\xA9llo"));
  EXPECT_EQ(bobs_counter(), 2u);
  EXPECT_EQ(alice.stored("g").own->n, 2u);
}

TEST_F(GroupPair, CountersOpenWithinTheWindowOnly) {
  // A copy of the chain at counter c = 5 decides each case afresh.
  for (int i = 0; i < 5; ++i) seal("skip");
  share();
  // The window reaches 2000 past the chain's counter: from 5, 2005 is the last that opens and 2006
  // the first refused. Counter 4 is already behind.
  struct Case {
    std::uint32_t counter;
    bool opens;
  } cases[] = {{5, true}, {2005, true}, {2006, false}, {4, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.counter);
    GroupState sender = alice.stored("g");
    SenderChain at = *sender.own;  // counter 5
    SenderChain chain = at;
    // Steps a local copy forward, 2000 times for counter 2005. Alice's stored chain stays at 5,
    // which the share at the end of each round relies on.
    while (chain.n < c.counter && chain.n < 2006) {
      crypto::ChainStep step = crypto::sender_key_step(chain.chain_key, chain.n);
      chain.chain_key = step.next_chain_key;
      ++chain.n;
    }
    if (c.counter == 4) chain.n = 4;  // a counter behind the chain: sealed with any key
    auto message = seal_group_message(chain, 2, "g", "alice", crypto::as_bytes("m"));
    ASSERT_TRUE(message.ok());
    const std::string text = base64_encode(*message);
    EXPECT_EQ(open(text), c.opens ? ok_answer("m") : status_answer("decrypt_failed"));
    // Opening 2005 leaves bob at 2006, the next counter expected. A refused message leaves him at
    // 5.
    EXPECT_EQ(bobs_counter(), c.opens ? c.counter + 1 : 5u);
    share();
  }
}

TEST_F(GroupPair, ReplaysOwnMessagesAndUnknownSendersDoNotOpen) {
  const std::string m0 = seal("zero");
  EXPECT_EQ(open(m0), ok_answer("zero"));
  // Bob's chain now stands at 1, so counter 0 is behind it. The status shows that the chain itself
  // is kept.
  EXPECT_EQ(open(m0), status_answer("decrypt_failed"));
  // alice's own chain never opens her own messages.
  EXPECT_EQ(alice.text("crypto_group_decrypt", open_args(seal("mine"))),
            status_answer("sender_key_missing"));
  EXPECT_EQ(open(seal("x"), "dave"), status_answer("sender_key_missing"));
}

TEST_F(GroupPair, EpochsAreCheckedBeforeTheChain) {
  const std::string m = seal("m");
  EXPECT_EQ(open(m, "alice", 3), kMismatchRequest + "3}");
  // Byte 11 is the lowest byte of the epoch, so flipping its last bit turns 2 into 3.
  EXPECT_EQ(open(flip(m, 11), "alice", 2), kMismatchRequest + "3}");  // header epoch 3
  // A mismatch leaves the chain unmoved, which is why the same message still opens below.
  EXPECT_EQ(bobs_counter(), 0u);
  EXPECT_EQ(open(m, "alice", 2), ok_answer("m"));
}

// A message that does not authenticate costs the named sender's chain.
TEST_F(GroupPair, TamperedMessagesRemoveTheChain) {
  const std::string m = seal("tamper me");
  const std::size_t size = base64_decode(m)->size();
  const GroupState before = bob.stored("g");
  // The first and last of the 12 repeated bytes, the first byte after them and the final byte of
  // the message.
  for (std::size_t offset : {std::size_t{16}, std::size_t{27}, std::size_t{28}, size - 1}) {
    SCOPED_TRACE(offset);
    EXPECT_EQ(open(flip(m, offset)), status_answer("sender_key_missing"));
    EXPECT_FALSE(bob_holds_alice());
    // The untouched message fails too, since the chain it needs has gone.
    EXPECT_EQ(open(m), status_answer("sender_key_missing"));
    bob.store_state(before);
  }
  // The same bytes presented for another sender or conversation whose chain takes the counter.
  GroupState theirs = bob.stored("g");
  // Mallory gets the same key and counter, so only the sender's name differs from what was sealed.
  theirs.remotes["mallory"] = theirs.remotes["alice"];
  bob.store_state(theirs);
  EXPECT_EQ(open(m, "mallory"), status_answer("sender_key_missing"));
  EXPECT_FALSE(bob.stored("g").remotes.count("mallory"));
  EXPECT_TRUE(bob_holds_alice());
  // A counter flipped far out of the window is refused without touching the chain.
  EXPECT_EQ(open(flip(m, 12)), status_answer("decrypt_failed"));
  EXPECT_TRUE(bob_holds_alice());
  EXPECT_EQ(open(m), ok_answer("tamper me"));
}

TEST_F(GroupPair, MalformedInput) {
  EXPECT_EQ(open("not base64"), "ERR:decrypt failed");
  // One plaintext byte makes 45 bytes, which encode without padding, so the extra = makes the text
  // invalid.
  EXPECT_EQ(open(seal("x") + "="), "ERR:decrypt failed");
  // 43 bytes is one short of the smallest message.
  EXPECT_EQ(open(base64_encode(std::string(43, 'x'))), status_answer("decrypt_failed"));
  std::string wrong_magic = "TSK2" + std::string(40, '\0');
  // Sets the epoch to the group's own, so the magic is the only header field at fault.
  wrong_magic[11] = 2;
  EXPECT_EQ(open(base64_encode(wrong_magic)), status_answer("decrypt_failed"));
  EXPECT_EQ(bob.text("crypto_group_decrypt", open_args(seal("x"), "alice", nullptr, "none")),
            "ERR:GROUP_NOT_INITIALIZED|none");
  EXPECT_EQ(alice.text("crypto_group_encrypt",
                       {{"request", {{"conversationId", "none"}, {"plaintext", ""}}}}),
            "ERR:GROUP_NOT_INITIALIZED|none");
}

TEST_F(GroupPair, PlaintextThatIsNotTextFailsAfterTheChainMoved) {
  GroupState sender = alice.stored("g");
  // Neither byte can occur in UTF-8. The message is sealed directly because the command takes its
  // plaintext as JSON text.
  const std::uint8_t bad[] = {0xFF, 0xFE};
  auto message = seal_group_message(*sender.own, 2, "g", "alice", bad);
  ASSERT_TRUE(message.ok());
  EXPECT_EQ(open(base64_encode(*message)), "ERR:decrypt failed");
  // The message authenticated, so the step is stored although the answer is an error.
  EXPECT_EQ(bobs_counter(), 1u);
}

TEST_F(GroupPair, EncryptWithoutOwnChain) {
  GroupState mine = alice.stored("g");
  mine.own.reset();
  alice.store_state(mine);
  EXPECT_EQ(alice.text("crypto_group_encrypt",
                       {{"request", {{"conversationId", "g"}, {"plaintext", "x"}}}}),
            "ERR:SENDER_KEY_NOT_FOUND");
}

TEST_F(GroupPair, CountersSaturate) {
  GroupState mine = alice.stored("g");
  mine.own->n = kMaxCounter;
  alice.store_state(mine);
  share();
  const Key32 before = alice.stored("g").own->chain_key;
  const std::string m1 = seal("a");
  EXPECT_EQ(alice.stored("g").own->n, kMaxCounter);
  // The counter stays at its maximum but the key still changes, so later messages do not reuse it.
  EXPECT_FALSE(alice.stored("g").own->chain_key == before);
  EXPECT_EQ(open(m1), ok_answer("a"));
  EXPECT_EQ(bobs_counter(), kMaxCounter);
  EXPECT_EQ(open(seal("b")), ok_answer("b"));  // both sides move the key on at the same counter
}

TEST(GroupMessageFormat, AdditionalDataLayout) {
  // Conversation, a zero byte, the epoch in 8 bytes with the high byte first, another zero byte,
  // then the sender: 1 + 1 + 8 + 1 + 1 = 12 bytes. The \10 is octal for 8.
  const crypto::Bytes aad = group_message_aad("c", 0x0102030405060708ull, "s");
  EXPECT_EQ(std::string(aad.begin(), aad.end()), std::string("c\0\1\2\3\4\5\6\7\10\0s", 12));
}

}  // namespace
}  // namespace tessarin::group
