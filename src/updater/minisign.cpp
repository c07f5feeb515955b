/*
 * Parses minisign keys and signature files and checks them with OpenSSL's Ed25519 and BLAKE2b.
 * verified_trusted_comment does the work: it takes the text apart, checks the signature over the
 * data, then a second one that ties the trusted comment to the first, and only then answers the
 * comment. verify_minisign is the same check with the comment dropped.
 */
#include "updater/minisign.h"

#include <openssl/evp.h>

#include <algorithm>
#include <vector>

#include "common/base64.h"

namespace tessarin::updater {
namespace {

constexpr std::string_view kUntrusted = "untrusted comment:";
constexpr std::string_view kTrusted = "trusted comment: ";

// The lines are views into `text`, which must outlive them. A newline closes a line and opens
// none, so a text ending in one gives no empty last line, while an empty line in the middle is
// kept.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

std::string as_text(const SecureBytes& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// The file's text: given as is when it starts with a comment, else decoded from base64.
Result<std::string> file_text(std::string_view given, const char* what) {
  std::string_view trimmed = given;
  while (!trimmed.empty() &&
         (trimmed.back() == '\n' || trimmed.back() == '\r' || trimmed.back() == ' ')) {
    trimmed.remove_suffix(1);
  }
  if (trimmed.starts_with(kUntrusted)) return std::string(trimmed);
  auto decoded = base64_decode(trimmed);
  if (!decoded) return fail(std::string(what) + " is not base64");
  return as_text(*decoded);
}

bool blake2b512(std::span<const std::uint8_t> data, std::array<std::uint8_t, 64>& out) {
  // Fetched once and kept for the life of the process. If the fetch fails, each later call answers
  // false as well.
  static EVP_MD* md = EVP_MD_fetch(nullptr, "BLAKE2B-512", nullptr);
  unsigned int size = 0;
  return md != nullptr &&
         EVP_Digest(data.data(), data.size(), out.data(), &size, md, nullptr) == 1 &&
         size == out.size();
}

}  // namespace

bool ed25519_verify(std::span<const std::uint8_t, 32> public_key,
                    std::span<const std::uint8_t> signature,
                    std::span<const std::uint8_t> message) {
  if (signature.size() != 64) return false;
  EVP_PKEY* key =
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, public_key.data(), public_key.size());
  if (key == nullptr) return false;
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  // Ed25519 hashes inside the algorithm, so no digest is named and the message goes in by one
  // call. The chain stops at the first failure, and the free below accepts a null context.
  bool ok = context != nullptr &&
            EVP_DigestVerifyInit(context, nullptr, nullptr, nullptr, key) == 1 &&
            EVP_DigestVerify(context, signature.data(), signature.size(), message.data(),
                             message.size()) == 1;
  EVP_MD_CTX_free(context);
  EVP_PKEY_free(key);
  return ok;
}

Result<MinisignPublicKey> parse_minisign_public_key(std::string_view text) {
  std::string key_line;
  // A bare key line decodes to 42 bytes: 2 of algorithm, 8 of key id and 32 of key. Any other
  // decoded size is taken as a whole key file in base64, whose first line that is neither empty
  // nor a comment is the key.
  if (auto decoded = base64_decode(text); decoded && decoded->size() != 42) {
    std::string file = as_text(*decoded);
    for (std::string_view line : lines_of(file)) {
      if (!line.empty() && !line.starts_with(kUntrusted)) {
        key_line = std::string(line);
        break;
      }
    }
  } else {
    key_line = std::string(text);
  }
  auto raw = base64_decode(key_line);
  if (!raw || raw->size() != 42) return fail("update public key is not a minisign public key");
  if ((*raw)[0] != 'E' || (*raw)[1] != 'd')
    return fail("update public key is not an Ed25519 minisign key");
  MinisignPublicKey key;
  std::copy(raw->begin() + 2, raw->begin() + 10, key.key_id.begin());
  std::copy(raw->begin() + 10, raw->end(), key.key.begin());
  return key;
}

Status verify_minisign(const MinisignPublicKey& key, std::string_view signature,
                       std::span<const std::uint8_t> data) {
  auto comment = verified_trusted_comment(key, signature, data);
  if (!comment.ok()) return fail(comment.error());
  return {};
}

Result<std::string> verified_trusted_comment(const MinisignPublicKey& key,
                                             std::string_view signature,
                                             std::span<const std::uint8_t> data) {
  TESSARIN_TRY_ASSIGN(std::string text, file_text(signature, "signature"));
  auto lines = lines_of(text);
  if (lines.size() < 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted)) {
    return fail("signature is not a minisign signature file");
  }
  auto sig = base64_decode(lines[1]);
  // 2 bytes of algorithm, 8 of key id and 64 of signature make 74.
  if (!sig || sig->size() != 74) return fail("signature is not a minisign signature file");
  // ED signs the 64-byte BLAKE2b-512 digest of the data, Ed the data itself, so the case of one
  // letter decides which message is checked.
  bool prehashed = (*sig)[0] == 'E' && (*sig)[1] == 'D';
  bool legacy = (*sig)[0] == 'E' && (*sig)[1] == 'd';
  if (!prehashed && !legacy) return fail("signature uses an unknown algorithm");
  // The id only tells a wrong key from a damaged file; the proof is the signature check below.
  if (!std::equal(key.key_id.begin(), key.key_id.end(), sig->begin() + 2)) {
    return fail("signature was made with a different key");
  }
  std::span<const std::uint8_t> signature_bytes(sig->data() + 10, 64);

  std::array<std::uint8_t, 64> digest{};
  std::span<const std::uint8_t> message = data;
  if (prehashed) {
    if (!blake2b512(data, digest)) return fail("BLAKE2b-512 unavailable");
    message = digest;
  }
  if (!ed25519_verify(key.key, signature_bytes, message))
    return fail("signature does not match the file");

  auto global = base64_decode(lines[3]);
  if (!global || global->size() != 64) return fail("signature is not a minisign signature file");
  std::string_view trusted = lines[2].substr(kTrusted.size());
  // The second signature covers the 64 signature bytes followed by the comment without its prefix:
  // a 20-byte comment gives 84 bytes. A comment taken from another signature file thus fails.
  std::vector<std::uint8_t> signed_comment(signature_bytes.begin(), signature_bytes.end());
  signed_comment.insert(signed_comment.end(), trusted.begin(), trusted.end());
  if (!ed25519_verify(key.key, *global, signed_comment))
    return fail("trusted comment signature does not match");
  return std::string(trusted);
}

}  // namespace tessarin::updater
