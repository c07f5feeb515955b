/*
 * Runs both sides of the X3DH key agreement and turns the result into a PairwiseSession. Each side
 * computes the same four shared secrets from opposite key halves, hashes them into one root key
 * and derives two chain keys from it. The sides pass the chain names in opposite order, so what
 * one sends on, the other receives on. The responder also uses up a one-time prekey.
 */
#include "crypto/x3dh.h"

#include <cstring>
#include <string>

#include "crypto/chain_step.h"

namespace tessarin::crypto {
namespace {

// RK = HKDF-Expand(HKDF-Extract(32 zero bytes, DH1 || DH2 || DH3 || DH4), root label).
Key32 root_key(const Key32& dh1, const Key32& dh2, const Key32& dh3, const Key32& dh4) {
  // Four 32-byte secrets fill the 128 bytes. Their order is part of the protocol: swapping two on
  // one side would give that side a different root key.
  SecretKey<128> ikm;
  std::memcpy(ikm.data(), dh1.data(), 32);
  std::memcpy(ikm.data() + 32, dh2.data(), 32);
  std::memcpy(ikm.data() + 64, dh3.data(), 32);
  std::memcpy(ikm.data() + 96, dh4.data(), 32);
  static const std::uint8_t kRootSalt[32] = {};
  Key32 prk = hkdf_extract(ByteView(kRootSalt, 32), view(ikm));
  return hkdf_expand32(prk, as_bytes(kRootLabel));
}

// The public keys reaching here were checked by the caller; an all-zero shared secret can
// only come from a small-order key, which is refused as an invalid public key.
CryptoResult<Key32> agree(const Key32& secret, const PublicKey& peer) {
  auto shared = x25519_agree(secret, peer);
  if (!shared.ok()) return fail(CryptoError::invalid_public_key());
  return std::move(shared).value();
}

PairwiseSession session_from_root(const Key32& rk, std::string_view send_name,
                                  std::string_view recv_name, const PublicKey& peer_identity) {
  PairwiseSession session;
  session.send_chain_key = derive_initial_chain_key(rk, send_name);
  session.recv_chain_key = derive_initial_chain_key(rk, recv_name);
  session.send_n = 0;
  session.recv_n = 0;
  session.peer_identity = peer_identity;
  return session;
}

}  // namespace

CryptoResult<InitiatedSession> x3dh_initiate(const Key32& identity_private,
                                             const PublicBundle& peer) {
  X25519KeyPair ephemeral = x25519_generate();  // its secret wipes itself on every path
  // A bundle without a one-time prekey is refused; there is no fallback to three agreements.
  if (!peer.one_time_prekey_public.has_value()) return fail(CryptoError::invalid_public_key());
  // DH1 brings in the initiator's identity and DH2 the peer's. DH2 to DH4 use the fresh ephemeral
  // key, so the root key differs for each session.
  TESSARIN_TRY_ASSIGN(Key32 dh1, agree(identity_private, peer.signed_prekey_public));
  TESSARIN_TRY_ASSIGN(Key32 dh2, agree(ephemeral.private_key, peer.identity_public));
  TESSARIN_TRY_ASSIGN(Key32 dh3, agree(ephemeral.private_key, peer.signed_prekey_public));
  TESSARIN_TRY_ASSIGN(Key32 dh4, agree(ephemeral.private_key, *peer.one_time_prekey_public));
  Key32 rk = root_key(dh1, dh2, dh3, dh4);
  InitiatedSession out{session_from_root(rk, kChainNameA, kChainNameB, peer.identity_public),
                       ephemeral.public_key};
  return out;
}

CryptoResult<PairwiseSession> x3dh_respond(LocalIdentity& identity,
                                           const PublicKey& initiator_identity,
                                           const PublicKey& initiator_ephemeral,
                                           const std::optional<PublicKey>& one_time_prekey_public) {
  auto& prekeys = identity.one_time_prekeys;
  auto chosen = prekeys.end();
  if (one_time_prekey_public.has_value()) {
    // The map holds only private keys, so each public key is recomputed until one matches, at the
    // cost of a scalar multiplication per entry.
    for (auto it = prekeys.begin(); it != prekeys.end(); ++it) {
      if (x25519_public_from_private(it->second) == *one_time_prekey_public) {
        chosen = it;
        break;
      }
    }
    if (chosen == prekeys.end()) {
      return fail(CryptoError::internal(
          "OPK not found locally (already used or never uploaded \xE2\x80\x94 re-upload keys)"));
    }
  } else {
    if (prekeys.empty()) return fail(CryptoError::internal("OPK already consumed"));
    // With no prekey named, the lowest id is taken. If the initiator used another one, DH4 differs
    // and the two sides end up with unrelated chain keys, without an error here.
    chosen = prekeys.begin();
  }
  // Compute before removing, so a refused key leaves the prekey in place.
  TESSARIN_TRY_ASSIGN(Key32 dh1, agree(identity.signed_prekey_private, initiator_identity));
  TESSARIN_TRY_ASSIGN(Key32 dh2, agree(identity.identity_private, initiator_ephemeral));
  TESSARIN_TRY_ASSIGN(Key32 dh3, agree(identity.signed_prekey_private, initiator_ephemeral));
  TESSARIN_TRY_ASSIGN(Key32 dh4, agree(chosen->second, initiator_ephemeral));
  // Removal makes the prekey single-use: a repeated initiation naming it no longer finds it.
  prekeys.erase(chosen);  // the erased key wipes itself
  Key32 rk = root_key(dh1, dh2, dh3, dh4);
  return session_from_root(rk, kChainNameB, kChainNameA, initiator_identity);
}

}  // namespace tessarin::crypto
