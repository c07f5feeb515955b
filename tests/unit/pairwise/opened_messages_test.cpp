/*
 * Checks a record that keeps the answers to opened messages under their digests: how older answers
 * make room for newer ones, and how the record is written to bytes and read back for one persist
 * key.
 */
#include "pairwise/opened_messages.h"

#include <gtest/gtest.h>

#include <string>

#include "unit/pairwise/pairwise_test_support.h"

namespace tessarin::pairwise {

using crypto::as_bytes;
using crypto::Digest;

namespace {

Digest digest_of(int n) {
  return opened_message_digest(as_bytes("message " + std::to_string(n)));
}

SecureBytes text(const std::string& t) {
  return SecureBytes(t.begin(), t.end());
}

TEST(OpenedMessages, KeepsTheNewestAnswersWithinBothBounds) {
  OpenedMessages record;
  for (int n = 0; n < 70; ++n) record.remember(digest_of(n), text("answer " + std::to_string(n)));
  EXPECT_EQ(record.answers().size(), kOpenedAnswersKept);
  // Of 70 answers, 0 to 5 are gone and 6 to 69 remain, which puts the bound at 64.
  EXPECT_EQ(record.find(digest_of(5)), nullptr);
  ASSERT_NE(record.find(digest_of(6)), nullptr);
  EXPECT_EQ(*record.find(digest_of(69)), text("answer 69"));

  // Large answers: the oldest go once the budget is spent, the newest always stays.
  record.remember(digest_of(100), SecureBytes(kOpenedPlaintextBudget / 2, 'a'));
  // The two halves together stay within the budget, so both are kept, but they push out all 64
  // small answers.
  record.remember(digest_of(101), SecureBytes(kOpenedPlaintextBudget / 2, 'b'));
  EXPECT_EQ(record.answers().size(), 2u);
  // One byte over the budget on its own: both halves go, yet the newest answer is kept.
  record.remember(digest_of(102), SecureBytes(kOpenedPlaintextBudget + 1, 'c'));
  EXPECT_EQ(record.answers().size(), 1u);
  EXPECT_NE(record.find(digest_of(102)), nullptr);
}

TEST(OpenedMessages, ReadsBackOnlyItsOwnWellFormedRecord) {
  OpenedMessages record;
  record.remember(digest_of(1), text("one"));
  record.remember(digest_of(2), text(""));
  SecureBytes bytes = serialize_opened_messages("bob__d", record);
  auto read = parse_opened_messages(bytes, "bob__d");
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(*read->find(digest_of(1)), text("one"));
  // An empty answer still counts as remembered, so find returns a pointer to empty text and not
  // null.
  EXPECT_EQ(*read->find(digest_of(2)), text(""));

  SecureBytes longer = bytes;
  longer.push_back(0);
  SecureBytes newer = bytes;
  // The first byte carries the format version.
  newer[0] = 2;
  const struct {
    const char* name;
    SecureBytes bytes;
    const char* persist_key;
  } refused[] = {
      {"another session's record", bytes, "bob_d"},
      {"cut short", SecureBytes(bytes.begin(), bytes.end() - 1), "bob__d"},
      {"trailing bytes", longer, "bob__d"},
      {"another version", newer, "bob__d"},
      {"empty", SecureBytes(), "bob__d"},
  };
  for (const auto& c : refused)
    EXPECT_FALSE(parse_opened_messages(c.bytes, c.persist_key).has_value()) << c.name;
}

}  // namespace
}  // namespace tessarin::pairwise
