// The primitives against the Wycheproof vectors in shared/testdata.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "crypto/primitives.h"

namespace tessarin::crypto {
namespace {

// The path comes from the TESSARIN_TESTDATA macro set by the build. EXPECT is used because the
// function returns a value, which ASSERT does not allow.
nlohmann::json load(const std::string& name) {
  std::ifstream in(std::string(TESSARIN_TESTDATA) + "/wycheproof/" + name);
  EXPECT_TRUE(in.good()) << "missing test vectors " << name;
  return in.good() ? nlohmann::json::parse(in) : nlohmann::json::object();
}

// Reads two digits per byte, so "0aff" gives 0x0a and 0xff. A single digit left at the end is
// dropped, and text that does not start with a hex digit makes stoi throw.
Bytes hex(const std::string& text) {
  Bytes out;
  for (std::size_t i = 0; i + 1 < text.size(); i += 2)
    out.push_back(static_cast<std::uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
  return out;
}

// Fits bytes into an array of N: shorter input is filled with zeros at the end, longer input is
// cut.
template <std::size_t N>
std::array<std::uint8_t, N> fixed(const Bytes& bytes) {
  std::array<std::uint8_t, N> out{};
  std::copy_n(bytes.begin(), std::min(N, bytes.size()), out.begin());
  return out;
}

TEST(Wycheproof, AesGcm256) {
  // Counts the vectors that were really run. The check at the end fails if filtering or a changed
  // data file leaves the loops with almost nothing to do.
  int checked = 0;
  const nlohmann::json vectors = load("aes_gcm_test.json");
  for (const auto& group : vectors["testGroups"]) {
    // The sizes are in bits. Only the 32-byte key, 12-byte nonce and 16-byte tag are run; other
    // groups are passed over.
    if (group["keySize"] != 256 || group["ivSize"] != 96 || group["tagSize"] != 128) continue;
    for (const auto& t : group["tests"]) {
      Bytes key = hex(t["key"]), iv = hex(t["iv"]), aad = hex(t["aad"]), msg = hex(t["msg"]);
      Bytes sealed = hex(t["ct"]);
      Bytes tag = hex(t["tag"]);
      // The vectors list ciphertext and tag apart, while seal and open use one buffer with the tag
      // at the end.
      sealed.insert(sealed.end(), tag.begin(), tag.end());
      auto opened = aes256gcm_open(key, iv, aad, sealed);
      // A valid vector is checked both ways, sealing to the exact bytes and opening to the
      // message. An invalid one must only fail to open.
      if (t["result"] == "valid") {
        auto out = aes256gcm_seal(key, iv, aad, msg);
        ASSERT_TRUE(out.ok()) << t["tcId"];
        EXPECT_EQ(*out, sealed) << t["tcId"];
        ASSERT_TRUE(opened.has_value()) << t["tcId"];
        EXPECT_TRUE(std::equal(opened->begin(), opened->end(), msg.begin(), msg.end()))
            << t["tcId"];
      } else if (t["result"] == "invalid") {
        EXPECT_FALSE(opened.has_value()) << t["tcId"];
      }
      ++checked;
    }
  }
  EXPECT_GT(checked, 50);
}

TEST(Wycheproof, X25519) {
  int checked = 0;
  const nlohmann::json vectors = load("x25519_test.json");
  for (const auto& group : vectors["testGroups"]) {
    for (const auto& t : group["tests"]) {
      Key32 priv;
      auto p = hex(t["private"]);
      std::copy_n(p.begin(), 32, priv.bytes);
      auto shared = x25519_agree(priv, fixed<32>(hex(t["public"])));
      Bytes expected = hex(t["shared"]);
      // An all-zero expected secret decides the case ahead of the vector's own result field.
      bool zero = std::all_of(expected.begin(), expected.end(), [](auto b) { return b == 0; });
      if (zero) {
        // A small-order peer key: refused rather than giving the all-zero secret.
        EXPECT_FALSE(shared.ok()) << t["tcId"];
        EXPECT_TRUE(x25519_is_low_order(fixed<32>(hex(t["public"])))) << t["tcId"];
      } else if (t["result"] != "invalid") {
        ASSERT_TRUE(shared.ok()) << t["tcId"];
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), shared->bytes)) << t["tcId"];
      }
      ++checked;
    }
  }
  EXPECT_GT(checked, 100);
}

TEST(Wycheproof, HkdfSha256) {
  int checked = 0;
  const nlohmann::json vectors = load("hkdf_sha256_test.json");
  for (const auto& group : vectors["testGroups"]) {
    for (const auto& t : group["tests"]) {
      std::size_t size = t["size"];
      if (t["result"] == "invalid") {
        // HKDF with SHA-256 can give at most 255 blocks of 32 bytes, 8160 in all. These cases are
        // checked for size and never passed to hkdf_expand.
        EXPECT_GT(size, 255u * 32) << t["tcId"];  // the only invalid cases ask for too much output
        continue;
      }
      Bytes ikm = hex(t["ikm"]), salt = hex(t["salt"]), info = hex(t["info"]);
      // An empty salt is passed as no salt, and must give the same result as the vector expects.
      Key32 prk = hkdf_extract(salt.empty() ? std::nullopt : std::optional<ByteView>(salt), ikm);
      SecureBytes okm = hkdf_expand(prk, info, size);
      Bytes expected = hex(t["okm"]);
      // With both ends given for each range, std::equal also fails when the lengths differ.
      EXPECT_TRUE(std::equal(okm.begin(), okm.end(), expected.begin(), expected.end()))
          << t["tcId"];
      // The fixed-size variant must agree with the general one wherever a vector asks for 32
      // bytes.
      if (size == 32) {
        Key32 one = hkdf_expand32(prk, info);
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), one.bytes)) << t["tcId"];
      }
      ++checked;
    }
  }
  EXPECT_GT(checked, 50);
}

TEST(Wycheproof, HmacSha256) {
  int checked = 0;
  const nlohmann::json vectors = load("hmac_sha256_test.json");
  for (const auto& group : vectors["testGroups"]) {
    // Tag sizes are in bits and may be shorter than the digest: 128 gives 16, so only the first 16
    // of the 32 bytes are compared.
    std::size_t tag_bytes = group["tagSize"].get<std::size_t>() / 8;
    for (const auto& t : group["tests"]) {
      Digest mac = hmac_sha256(hex(t["key"]), hex(t["msg"]));
      Bytes tag = hex(t["tag"]);
      bool match =
          tag.size() == tag_bytes && equal_constant_time(ByteView(mac.data(), tag_bytes), tag);
      EXPECT_EQ(match, t["result"] == "valid") << t["tcId"];
      ++checked;
    }
  }
  EXPECT_GT(checked, 50);
}

TEST(Wycheproof, Ed25519Verify) {
  int checked = 0;
  const nlohmann::json vectors = load("ed25519_test.json");
  for (const auto& group : vectors["testGroups"]) {
    PublicKey pub = fixed<32>(hex(group["publicKey"]["pk"]));
    for (const auto& t : group["tests"]) {
      bool ok = ed25519_verify(pub, hex(t["msg"]), hex(t["sig"]));
      // Acceptable signatures may go either way, so they are run without a verdict.
      if (t["result"] != "acceptable") {
        EXPECT_EQ(ok, t["result"] == "valid") << t["tcId"];
      }
      ++checked;
    }
  }
  EXPECT_GT(checked, 100);
}

TEST(Primitives, Sha256KnownAnswer) {
  // Only the first and last bytes of the digest are compared.
  Digest d = sha256(as_bytes("abc"));
  EXPECT_EQ(d[0], 0xba);
  EXPECT_EQ(d[31], 0xad);
}

}  // namespace
}  // namespace tessarin::crypto
