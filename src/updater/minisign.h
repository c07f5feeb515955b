// Minisign signatures (Ed25519). A public key file is a comment line and the base64 of
// "Ed" + an 8-byte key id + the 32-byte key; a signature file is an untrusted comment, the
// base64 of the algorithm ("ED": the signed message is the BLAKE2b-512 digest of the file;
// "Ed": the file itself) + key id + 64-byte signature, a "trusted comment: " line, and the
// base64 of a signature over the file signature followed by the trusted comment.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "common/result.h"

namespace tessarin::updater {

struct MinisignPublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

// Accepts the base64 of a whole public key file (the form of the updater setting) or the bare
// key line.
Result<MinisignPublicKey> parse_minisign_public_key(std::string_view text);

// Verifies `data` against a signature file given as its base64 (as update feeds carry it) or
// as its text.
Status verify_minisign(const MinisignPublicKey& key, std::string_view signature,
                       std::span<const std::uint8_t> data);

// The same verification; answers the trusted comment (without its "trusted comment: " prefix)
// once both the file's signature and the comment's have verified.
Result<std::string> verified_trusted_comment(const MinisignPublicKey& key,
                                             std::string_view signature,
                                             std::span<const std::uint8_t> data);

// Plain Ed25519 verification (OpenSSL).
bool ed25519_verify(std::span<const std::uint8_t, 32> public_key,
                    std::span<const std::uint8_t> signature, std::span<const std::uint8_t> message);

}  // namespace tessarin::updater
