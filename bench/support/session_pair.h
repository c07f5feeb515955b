// Both ends of one pairwise session, agreed between two fresh identities as the engine agrees
// them: `a` initiated towards `b`'s public bundle, `b` responded.
#pragma once

#include "crypto/local_identity.h"
#include "crypto/x3dh.h"

namespace tessarin::bench {

struct SessionPair {
  crypto::PairwiseSession a;
  crypto::PairwiseSession b;
  SessionPair() {
    crypto::LocalIdentity alice = crypto::generate_identity();
    crypto::LocalIdentity bob = crypto::generate_identity();
    crypto::PublicBundle bundle = crypto::compute_public_bundle(bob);
    auto initiated = crypto::x3dh_initiate(alice.identity_private, bundle);
    a = initiated->session;
    b = *crypto::x3dh_respond(bob, alice.identity_public, initiated->ephemeral_public,
                              bundle.one_time_prekey_public);
  }
};

}  // namespace tessarin::bench
