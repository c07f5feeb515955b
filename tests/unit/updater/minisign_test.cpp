#include "updater/minisign.h"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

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

class Minisign : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new tessarin::testing::TempDir();
    keys_ = make_minisign_keys(dir_->path() / "a");
    other_ = make_minisign_keys(dir_->path() / "b");
    std::ofstream(dir_->path() / "file") << kContents;
    prehashed_ = minisign_sign(keys_, dir_->path() / "file");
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

TEST_F(Minisign, PublicKeySettingHasTheDocumentedForm) {
  EXPECT_EQ(keys_.pubkey_setting.size(), 152u);
  auto from_setting = parse_minisign_public_key(keys_.pubkey_setting);
  ASSERT_TRUE(from_setting.ok()) << from_setting.error();
  std::string file = tessarin::testing::read_text_file(keys_.public_key);
  std::string key_line = file.substr(file.find('\n') + 1, 56);
  auto from_line = parse_minisign_public_key(key_line);
  ASSERT_TRUE(from_line.ok()) << from_line.error();
  EXPECT_EQ(from_setting->key, from_line->key);
  EXPECT_EQ(from_setting->key_id, from_line->key_id);
}

TEST_F(Minisign, VerifiesBothSignatureKindsInBothForms) {
  auto data = bytes_of(kContents);
  for (const std::string& signature : {prehashed_, legacy_}) {
    EXPECT_TRUE(verify_minisign(key(), signature, data).ok()) << signature;
    auto as_base64 = verify_minisign(key(), base64_encode(signature), data);
    EXPECT_TRUE(as_base64.ok()) << as_base64.error();
  }
}

TEST_F(Minisign, RejectsWhatDoesNotVerify) {
  auto data = bytes_of(kContents);
  std::string tampered_comment = prehashed_;
  tampered_comment.replace(tampered_comment.find("\ntrusted comment: ") + 18, 1, "X");
  std::string bad_algorithm = prehashed_;
  {
    std::size_t line = bad_algorithm.find('\n') + 1;
    auto raw = *base64_decode(bad_algorithm.substr(line, 100));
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
  for (const char* bad : {"", "not base64!", "RWQ=", "dW50cnVzdGVkIGNvbW1lbnQ6IHgKYWJjCg=="}) {
    auto key = parse_minisign_public_key(bad);
    ASSERT_FALSE(key.ok()) << bad;
    EXPECT_EQ(key.error(), "update public key is not a minisign public key");
  }
}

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
    ASSERT_EQ(key.size(), 32u);
    for (const auto& test : group["tests"]) {
      bool valid = test["result"] == "valid";
      bool verified = ed25519_verify(std::span<const std::uint8_t, 32>(key.data(), 32),
                                     from_hex(test["sig"].get<std::string>()),
                                     from_hex(test["msg"].get<std::string>()));
      EXPECT_EQ(verified, valid) << "tcId " << test["tcId"];
      ++checked;
    }
  }
  EXPECT_GT(checked, 100);
}

}  // namespace
}  // namespace tessarin::updater
