/*
 * Creates a local identity and derives what others may see of it. generate_identity() draws the
 * private keys, fills in the public ones and adds a first one-time prekey; later batches extend
 * the same map and id counter. The bundle, list and tag functions compute public values from the
 * private keys on each call. Nothing here locks, so callers guard a shared identity themselves.
 */
#include "crypto/local_identity.h"

#include <limits>
#include <string_view>

namespace tessarin::crypto {
namespace {

constexpr std::string_view kSignedPrekeyTagLabel = "DudazudoRirad/SPK-SIG/v1";
constexpr std::uint32_t kMaxKeyId = std::numeric_limits<std::uint32_t>::max();

std::uint32_t random_u32() {
  std::uint8_t bytes[4];
  random_bytes(bytes);
  // Each byte is widened before its shift, since a promoted int could overflow at 24 bits. Bytes
  // 01 02 03 04 give 0x01020304.
  std::uint32_t r = (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
                    (std::uint32_t{bytes[2]} << 8) | bytes[3];
  secure_zero(bytes, sizeof bytes);
  return r;
}

}  // namespace

LocalIdentity generate_identity() {
  LocalIdentity identity;
  identity.identity_private = random_key();
  identity.signed_prekey_private = random_key();
  // The remainder plus one lies in 1 to kMaxRegistrationId, so the id is never 0.
  identity.registration_id = random_u32() % kMaxRegistrationId + 1;
  identity.signed_prekey_id = 1;
  identity.next_one_time_prekey_id = 1;
  refresh_public_keys(identity);
  // A fresh identity cannot collide with itself: id 1 is free.
  (void)generate_one_time_prekeys(identity, 1);
  return identity;
}

CryptoResult<std::vector<OneTimePrekeyPublic>> generate_one_time_prekeys(LocalIdentity& identity,
                                                                         std::uint32_t count) {
  // Check every id first, so a refused batch leaves the identity as it was.
  std::uint64_t first = identity.next_one_time_prekey_id;
  // The sum is 64-bit and cannot wrap: from id 4294967295 a batch of one passes and a batch of two
  // is refused. A count of 0 skips the test, because 0 + 0 - 1 would wrap.
  if (count > 0 && first + count - 1 > kMaxKeyId) {
    return fail(CryptoError::internal("one-time prekey ids exhausted"));
  }
  for (std::uint64_t id = first; id < first + count; ++id) {
    if (identity.one_time_prekeys.count(static_cast<std::uint32_t>(id)) != 0) {
      return fail(
          CryptoError::internal("one-time prekey id " + std::to_string(id) + " already in use"));
    }
  }
  std::vector<OneTimePrekeyPublic> out;
  out.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint32_t id = identity.next_one_time_prekey_id;
    // The counter stops at the largest id instead of wrapping to 0. Otherwise a batch of 3 from id
    // 5 uses 5, 6 and 7 and leaves 8.
    identity.next_one_time_prekey_id = id == kMaxKeyId ? kMaxKeyId : id + 1;
    X25519KeyPair pair = x25519_generate();
    identity.one_time_prekeys.insert_or_assign(id, pair.private_key);
    out.push_back({id, pair.public_key});
  }
  return out;
}

PublicBundle compute_public_bundle(const LocalIdentity& identity) {
  PublicBundle bundle;
  bundle.identity_public = x25519_public_from_private(identity.identity_private);
  bundle.signed_prekey_public = x25519_public_from_private(identity.signed_prekey_private);
  // Offers the first prekey in the map's order without removing it, so repeated calls give the
  // same one until the map changes.
  if (!identity.one_time_prekeys.empty()) {
    bundle.one_time_prekey_public =
        x25519_public_from_private(identity.one_time_prekeys.begin()->second);
  }
  return bundle;
}

std::vector<OneTimePrekeyPublic> list_one_time_prekeys(const LocalIdentity& identity) {
  std::vector<OneTimePrekeyPublic> out;
  out.reserve(identity.one_time_prekeys.size());
  for (const auto& [id, secret] : identity.one_time_prekeys) {
    out.push_back({id, x25519_public_from_private(secret)});
  }
  return out;
}

Digest signed_prekey_tag(const LocalIdentity& identity) {
  PublicKey spk = x25519_public_from_private(identity.signed_prekey_private);
  // The label goes in front of the public key, so the tag cannot be confused with an HMAC made
  // under the same key for another purpose.
  Bytes message(kSignedPrekeyTagLabel.begin(), kSignedPrekeyTagLabel.end());
  message.insert(message.end(), spk.begin(), spk.end());
  Key32 key = identity.identity_private;  // wiped when it leaves scope
  return hmac_sha256(view(key), message);
}

void refresh_public_keys(LocalIdentity& identity) {
  identity.identity_public = x25519_public_from_private(identity.identity_private);
  identity.signed_prekey_public = x25519_public_from_private(identity.signed_prekey_private);
}

void wipe_identity(LocalIdentity& identity) {
  secure_zero(identity.identity_private.data(), 32);
  secure_zero(identity.signed_prekey_private.data(), 32);
  // Secrets are zeroed before clear(), which frees their memory and would leave the bytes out of
  // reach.
  for (auto& [id, secret] : identity.one_time_prekeys) secure_zero(secret.data(), 32);
  identity.one_time_prekeys.clear();
}

}  // namespace tessarin::crypto
