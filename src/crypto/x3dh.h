// The X3DH-style key agreement, in the role of initiator (from the peer's published bundle)
// and of responder (from the keys the initiator sent). Both yield a fresh pairwise session
// bound to the other side's identity key.
#pragma once

#include <optional>
#include <string_view>

#include "crypto/crypto_error.h"
#include "crypto/local_identity.h"
#include "crypto/pairwise_session.h"

namespace tessarin::crypto {

struct InitiatedSession {
  PairwiseSession session;
  PublicKey ephemeral_public{};
};

// Fails with "invalid public key" when the bundle carries no one-time prekey.
CryptoResult<InitiatedSession> x3dh_initiate(const Key32& identity_private,
                                             const PublicBundle& peer);

// Takes the named one-time prekey (or, when none is named, the lowest one) out of the
// identity; fails with an internal error when it is not held.
CryptoResult<PairwiseSession> x3dh_respond(LocalIdentity& identity,
                                           const PublicKey& initiator_identity,
                                           const PublicKey& initiator_ephemeral,
                                           const std::optional<PublicKey>& one_time_prekey_public);

}  // namespace tessarin::crypto
