/*
 * Zeroes a session's state, both on destruction and on an explicit call.
 */
#include "crypto/pairwise_session.h"

namespace tessarin::crypto {

PairwiseSession::~PairwiseSession() {
  wipe_session(*this);
}

void wipe_session(PairwiseSession& session) {
  secure_zero(session.send_chain_key.data(), 32);
  secure_zero(session.recv_chain_key.data(), 32);
  session.send_n = 0;
  session.recv_n = 0;
  // reset() alone would mark the optional empty and leave the key bytes in memory.
  if (session.peer_identity.has_value()) secure_zero(session.peer_identity->data(), 32);
  session.peer_identity.reset();
}

}  // namespace tessarin::crypto
