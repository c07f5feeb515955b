// The local identity: the identity key pair, the signed prekey and the one-time prekeys, and
// the bundles published from it. Private keys wipe themselves when released.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "common/secure_bytes.h"
#include "crypto/crypto_error.h"
#include "crypto/primitives.h"

namespace tessarin::crypto {

inline constexpr const char* kLocalIdentityHandle = "id_local";
inline constexpr std::uint32_t kMaxRegistrationId = 15999;

struct LocalIdentity {
  Key32 identity_private;
  PublicKey identity_public{};
  Key32 signed_prekey_private;
  PublicKey signed_prekey_public{};
  std::map<std::uint32_t, Key32> one_time_prekeys;  // key id -> private key, ascending
  std::uint32_t signed_prekey_id = 1;
  std::uint32_t registration_id = 1;
  std::uint32_t next_one_time_prekey_id = 1;
};

// What a peer needs to start a session with this identity. The one-time prekey is the one with
// the lowest key id, absent when none is held.
struct PublicBundle {
  PublicKey identity_public{};
  PublicKey signed_prekey_public{};
  std::optional<PublicKey> one_time_prekey_public;
};

struct OneTimePrekeyPublic {
  std::uint32_t key_id = 0;
  PublicKey public_key{};
};

// A fresh identity: random keys, signed prekey id 1, registration id in 1..15999, and one
// one-time prekey under key id 1 (the next id is then 2).
LocalIdentity generate_identity();

// Adds `count` one-time prekeys under the next key ids. All or nothing: a batch that would
// give an id already held (the id counter stops at its maximum) changes nothing and fails.
CryptoResult<std::vector<OneTimePrekeyPublic>> generate_one_time_prekeys(LocalIdentity& identity,
                                                                         std::uint32_t count);

PublicBundle compute_public_bundle(const LocalIdentity& identity);

// The public keys of every held one-time prekey, ascending by key id.
std::vector<OneTimePrekeyPublic> list_one_time_prekeys(const LocalIdentity& identity);

// HMAC-SHA256 keyed with the identity private key over "DudazudoRirad/SPK-SIG/v1" followed by
// the signed prekey public key. Only the holder of the identity private key can recompute it.
Digest signed_prekey_tag(const LocalIdentity& identity);

// Derives the cached public keys from the private ones.
void refresh_public_keys(LocalIdentity& identity);

// Overwrites every private key (identity, signed prekey, one-time prekeys) with zeros.
void wipe_identity(LocalIdentity& identity);

}  // namespace tessarin::crypto
