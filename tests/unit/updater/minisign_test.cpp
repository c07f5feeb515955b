/*
 * Checks the minisign key parser and verifier against signatures of one small file, and
 * ed25519_verify against the Wycheproof vectors. The suite's setup makes two key pairs and then
 * three signatures of the same contents, which the tests copy and alter instead of signing again.
 * Keys and signatures are text with base64 lines, so an altered one is made by decoding a line,
 * replacing bytes and encoding it back at the same length.
 */
#include "updater/minisign.h"

#include <gtest/gtest.h>

#include <array>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>

#include "common/base64.h"
#include "support/minisign_keys.h"
#include "support/temp_dir.h"
#include "support/test_environment.h"

namespace tessarin::updater {
namespace {

using tessarin::testing::make_minisign_keys;
using tessarin::testing::minisign_sign;

std::vector<std::uint8_t> bytes_of(const std::string& text) {
  return {text.begin(), text.end()};
}

// Keys and signatures are static and made once for the suite, so the tests share them and must
// alter copies only.
class Minisign : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new tessarin::testing::TempDir();
    keys_ = make_minisign_keys(dir_->path() / "a");
    other_ = make_minisign_keys(dir_->path() / "b");
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the signing below reads it.
    std::ofstream(dir_->path() / "file") << kContents;
    prehashed_ = minisign_sign(keys_, dir_->path() / "file");
    // The extra argument asks for the legacy kind of signature, which covers the file itself; the
    // default kind covers a hash of it.
    legacy_ = minisign_sign(keys_, dir_->path() / "file", true);
    foreign_ = minisign_sign(other_, dir_->path() / "file");
  }
  static void TearDownTestSuite() { delete dir_; }

  static MinisignPublicKey key() { return *parse_minisign_public_key(keys_.pubkey_setting); }

  static constexpr const char* kContents = "the new program\n";
  static inline tessarin::testing::TempDir* dir_ = nullptr;
  static inline tessarin::testing::MinisignKeys keys_, other_;
  static inline std::string prehashed_, legacy_, foreign_;
};

// The public key file as minisign writes it: the key id in the comment in upper-case hex without
// leading zeros (the id is stored little-endian in the key line), then the key line.
std::string public_key_file(const std::array<std::uint8_t, 8>& key_id,
                            const std::string& key_line) {
  std::uint64_t id = 0;
  // Goes from the last byte to the first, since the lowest byte is stored first. The bytes 0A 00
  // 00 00 00 00 00 00 become 0xA and are printed as the single digit A.
  for (std::size_t i = key_id.size(); i-- > 0;) id = (id << 8) | key_id[i];
  // Room for 16 hex digits, the most a 64-bit id can need, and the terminating zero.
  char hex[17];
  std::snprintf(hex, sizeof hex, "%" PRIX64, id);
  return "untrusted comment: minisign public key " + std::string(hex) + "\n" + key_line + "\n";
}

// `text` (a key line or a signature line) with its key id (bytes 2 to 9) replaced.
std::string with_key_id(const std::string& text, std::uint64_t id) {
  auto raw = *base64_decode(text);
  // Writes the lowest byte first: the id 0xABCDEF becomes EF CD AB and five zero bytes. The length
  // stays the same, so the encoded line does too.
  for (std::size_t i = 0; i < 8; ++i) raw[2 + i] = static_cast<std::uint8_t>(id >> (8 * i));
  return base64_encode(std::span<const std::uint8_t>(raw.data(), raw.size()));
}

TEST_F(Minisign, PublicKeySettingHasTheDocumentedForm) {
  std::string file = tessarin::testing::read_text_file(keys_.public_key);
  // A key line is 56 characters: 2 algorithm bytes, 8 id bytes and 32 key bytes make 42, and
  // base64 turns 3 bytes into 4 characters. A signature line has 64 bytes in place of the 32, so
  // 74 bytes and, with padding, 100 characters.
  std::string key_line = file.substr(file.find('\n') + 1, 56);
  auto from_line = parse_minisign_public_key(key_line);
  ASSERT_TRUE(from_line.ok()) << from_line.error();
  // what the tool wrote is the form rebuilt from the key line
  ASSERT_EQ(file, public_key_file(from_line->key_id, key_line));
  auto from_setting = parse_minisign_public_key(keys_.pubkey_setting);
  ASSERT_TRUE(from_setting.ok()) << from_setting.error();
  EXPECT_EQ(from_setting->key, from_line->key);
  EXPECT_EQ(from_setting->key_id, from_line->key_id);

  // The same key under ids of 16 hex digits down to one: the setting is shorter when the id
  // begins with zero nibbles, and each form reads and verifies the key's signature (whose key
  // id the signature itself does not cover).
  std::string signature_line = prehashed_.substr(prehashed_.find('\n') + 1, 100);
  // The second number is the setting's length. The file has 39 characters before the id, then the
  // id, a line end, the 56 of the key line and another line end. With 16 digits that is 113 bytes,
  // or 152 in base64; with 14 it is 111 and 148, with one digit 98 and 132. Fifteen digits still
  // give 152 because base64 pads to whole groups of 3 bytes.
  const std::pair<std::uint64_t, std::size_t> ids[] = {{0xF123456789ABCDEFu, 152},
                                                       {0x0123456789ABCDEFu, 152},
                                                       {0x00F0E1D2C3B4A596u, 148},
                                                       {0x0000000000ABCDEFu, 140},
                                                       {0x000000000000000Au, 132}};
  for (const auto& [id, length] : ids) {
    std::string line = with_key_id(key_line, id);
    auto parsed_line = parse_minisign_public_key(line);
    ASSERT_TRUE(parsed_line.ok()) << parsed_line.error();
    std::string setting = base64_encode(public_key_file(parsed_line->key_id, line));
    EXPECT_EQ(setting.size(), length) << std::hex << id;
    auto parsed = parse_minisign_public_key(setting);
    ASSERT_TRUE(parsed.ok()) << parsed.error();
    EXPECT_EQ(parsed->key_id, parsed_line->key_id);
    EXPECT_EQ(parsed->key, from_line->key);
    std::string signature = prehashed_;
    signature.replace(prehashed_.find('\n') + 1, 100, with_key_id(signature_line, id));
    auto verified = verify_minisign(*parsed, signature, bytes_of(kContents));
    EXPECT_TRUE(verified.ok()) << verified.error();
  }
}

TEST_F(Minisign, VerifiesBothSignatureKindsInBothForms) {
  auto data = bytes_of(kContents);
  // Both kinds have to pass as the plain signature text and as base64 of that whole text.
  for (const std::string& signature : {prehashed_, legacy_}) {
    EXPECT_TRUE(verify_minisign(key(), signature, data).ok()) << signature;
    auto as_base64 = verify_minisign(key(), base64_encode(signature), data);
    EXPECT_TRUE(as_base64.ok()) << as_base64.error();
  }
}

TEST_F(Minisign, RejectsWhatDoesNotVerify) {
  auto data = bytes_of(kContents);
  std::string tampered_comment = prehashed_;
  // The searched text is 18 characters long, so the offset lands on the first character of the
  // trusted comment. The leading line end keeps the search from matching inside the untrusted
  // comment of the first line.
  tampered_comment.replace(tampered_comment.find("\ntrusted comment: ") + 18, 1, "X");
  std::string bad_algorithm = prehashed_;
  {
    std::size_t line = bad_algorithm.find('\n') + 1;
    auto raw = *base64_decode(bad_algorithm.substr(line, 100));
    // Changes the second of the two algorithm bytes and leaves the key id alone, so the refusal
    // comes from the algorithm and not from a different key.
    raw[1] = 'X';
    bad_algorithm.replace(line, 100,
                          base64_encode(std::span<const std::uint8_t>(raw.data(), raw.size())));
  }
  struct Case {
    const char* name;
    std::string signature;
    std::vector<std::uint8_t> data;
    const char* error;
  };
  // Each case breaks one thing, so the expected text shows which check refused it. The foreign
  // signature covers the very same file, which leaves its key id as the reason.
  const Case cases[] = {
      {"changed file, prehashed", prehashed_, bytes_of("the new program!\n"),
       "signature does not match the file"},
      {"changed file, legacy", legacy_, bytes_of("the old program\n"),
       "signature does not match the file"},
      {"other key", foreign_, data, "signature was made with a different key"},
      {"tampered trusted comment", tampered_comment, data,
       "trusted comment signature does not match"},
      {"unknown algorithm", bad_algorithm, data, "signature uses an unknown algorithm"},
      {"not base64", "@@@", data, "signature is not base64"},
      {"not a signature file", base64_encode("untrusted comment: x\nabc\n"), data,
       "signature is not a minisign signature file"},
  };
  for (const auto& c : cases) {
    auto status = verify_minisign(key(), c.signature, c.data);
    ASSERT_FALSE(status.ok()) << c.name;
    EXPECT_EQ(status.error(), c.error) << c.name;
  }
}

TEST(MinisignKey, RejectsMalformedKeys) {
  // The same message is expected whether the text is empty, is not base64, or decodes to something
  // that is no key.
  for (const char* bad : {"", "not base64!", "RWQ=", "dW50cnVzdGVkIGNvbW1lbnQ6IHgKYWJjCg=="}) {
    auto key = parse_minisign_public_key(bad);
    ASSERT_FALSE(key.ok()) << bad;
    EXPECT_EQ(key.error(), "update public key is not a minisign public key");
  }
}

// Reads two digits at a time, so "0aff" gives 0x0A and 0xFF. Empty text gives no bytes, and a
// single digit left at the end is dropped.
std::vector<std::uint8_t> from_hex(const std::string& hex) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

TEST(Ed25519, WycheproofVectors) {
  std::ifstream in(std::string(TESSARIN_TESTDATA) + "/wycheproof/ed25519_test.json");
  TESSARIN_REQUIRE_ENVIRONMENT(in.good(), "no test vectors at " << TESSARIN_TESTDATA);
  auto suite = nlohmann::json::parse(in);
  int checked = 0;
  for (const auto& group : suite["testGroups"]) {
    auto key = from_hex(group["publicKey"]["pk"].get<std::string>());
    // The fixed-size span below takes 32 bytes from the pointer without checking them, so a
    // shorter key would be read past its end.
    ASSERT_EQ(key.size(), 32u);
    for (const auto& test : group["tests"]) {
      // Any result other than the word valid has to be refused by the verifier.
      bool valid = test["result"] == "valid";
      bool verified = ed25519_verify(std::span<const std::uint8_t, 32>(key.data(), 32),
                                     from_hex(test["sig"].get<std::string>()),
                                     from_hex(test["msg"].get<std::string>()));
      EXPECT_EQ(verified, valid) << "tcId " << test["tcId"];
      ++checked;
    }
  }
  // Keeps the test from passing on a file whose groups are empty or nearly so.
  EXPECT_GT(checked, 100);
}

}  // namespace
}  // namespace tessarin::updater
