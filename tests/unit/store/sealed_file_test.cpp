/*
 * Seals plaintext under a store's key, opens it again and pins down the file layout: the four
 * bytes TSN1, a 12-byte nonce, the ciphertext and a closing tag. Damaged copies and a wrong key
 * must all give the same error, both through the one-off function and through the opener that is
 * reused across files.
 */
#include "store/sealed_file.h"

#include <gtest/gtest.h>

#include <functional>

#include "unit/store/store_fixture.h"

namespace tessarin::store {
namespace {

using testing::key_of;
using testing::store_at;

std::string text_of(const SecureBytes& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// With no ciphertext only the fixed parts remain: 4 bytes of magic, 12 of nonce and 16 of tag make
// 32.
TEST(SealedFile, EmptyPlaintextMakesTheShortestFile) {
  auto store = store_at("/unused", key_of(1));
  auto sealed = seal_store_file(store, {});
  ASSERT_TRUE(sealed.ok());
  ASSERT_EQ(sealed->size(), 32u);
  EXPECT_EQ(std::string(sealed->begin(), sealed->begin() + 4), "TSN1");
  auto opened = open_store_file(store, *sealed);
  ASSERT_TRUE(opened.ok());
  EXPECT_TRUE(opened->empty());
}

TEST(SealedFile, EverySealTakesAFreshNonce) {
  auto store = store_at("/unused", key_of(1));
  const std::string plaintext = "hello store";
  auto first = seal_store_file(store, crypto::as_bytes(plaintext));
  auto second = seal_store_file(store, crypto::as_bytes(plaintext));
  ASSERT_TRUE(first.ok() && second.ok());
  EXPECT_EQ(first->size(), plaintext.size() + 32);
  EXPECT_NE(*first, *second);
  // Bytes 4 to 15 are the nonce. Comparing them apart from the whole file shows that the nonce
  // itself differs for equal plaintext under the same key.
  EXPECT_NE(crypto::Bytes(first->begin() + 4, first->begin() + 16),
            crypto::Bytes(second->begin() + 4, second->begin() + 16));
  for (const auto* sealed : {&*first, &*second}) {
    auto opened = open_store_file(store, *sealed);
    ASSERT_TRUE(opened.ok());
    EXPECT_EQ(text_of(*opened), plaintext);
  }
}

TEST(SealedFile, DamagedOrForeignFilesAllFailAlike) {
  auto store = store_at("/unused", key_of(1));
  auto sealed = seal_store_file(store, crypto::as_bytes("a record of some length"));
  ASSERT_TRUE(sealed.ok());
  const crypto::Bytes good = *sealed;

  struct Case {
    const char* name;
    std::function<crypto::Bytes()> make;
    Key32 key;
  };
  // Changes one bit in a copy, so the good file stays intact for the other cases. With 23 bytes of
  // plaintext the file has 55: index 9 falls in the nonce, 16 is the first ciphertext byte and 54
  // the last tag byte.
  auto flipped = [&good](std::size_t at) {
    crypto::Bytes b = good;
    b[at] ^= 0x01;
    return b;
  };
  // The 31-byte case is one short of the smallest possible file, so it has to be refused on length
  // before any part is read as nonce or tag.
  const std::vector<Case> cases = {
      {"31 bytes", [] { return crypto::Bytes(31, 0); }, key_of(1)},
      {"empty", [] { return crypto::Bytes(); }, key_of(1)},
      {"magic byte 0", [&] { return flipped(0); }, key_of(1)},
      {"magic byte 3", [&] { return flipped(3); }, key_of(1)},
      {"nonce byte", [&] { return flipped(9); }, key_of(1)},
      {"ciphertext byte", [&] { return flipped(16); }, key_of(1)},
      {"tag byte", [&] { return flipped(good.size() - 1); }, key_of(1)},
      {"truncated by one", [&] { return crypto::Bytes(good.begin(), good.end() - 1); }, key_of(1)},
      {"extended by one",
       [&] {
         crypto::Bytes b = good;
         b.push_back(0);
         return b;
       },
       key_of(1)},
      {"other key", [&] { return good; }, key_of(2)},
  };
  // The opener that reads a whole folder keeps one keyed cipher across its files: every case
  // fails through it alike, and a failed file leaves it able to open the next one.
  SealedFileOpener kept_opener(store);
  for (const auto& c : cases) {
    const auto case_store = store_at("/unused", c.key);
    auto opened = open_store_file(case_store, c.make());
    ASSERT_FALSE(opened.ok()) << c.name;
    EXPECT_EQ(opened.error().kind, crypto::CryptoError::Kind::kDecryptFailed) << c.name;
    EXPECT_EQ(opened.error().command_text(), "decrypt failed") << c.name;
    // The kept opener is bound to the first key, so the other-key case needs an opener built on
    // its own store.
    auto through_opener = c.key == key_of(1) ? kept_opener.open(c.make())
                                             : SealedFileOpener(case_store).open(c.make());
    ASSERT_FALSE(through_opener.ok()) << c.name;
    EXPECT_EQ(through_opener.error().command_text(), "decrypt failed") << c.name;
    auto good_after = kept_opener.open(good);
    ASSERT_TRUE(good_after.ok()) << "after " << c.name;
    EXPECT_EQ(text_of(*good_after), "a record of some length");
  }
}

}  // namespace
}  // namespace tessarin::store
