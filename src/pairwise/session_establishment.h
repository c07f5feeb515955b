// Establishing a pairwise session with one device of a peer, as initiator (from the peer's
// prekey bundle) or as responder (from the keys the initiator sent), with trust on first use
// of the peer's identity key.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/record_fields.h"
#include "crypto/crypto_error.h"
#include "crypto/primitives.h"
#include "pairwise/pairwise_state.h"
#include "pairwise/requests.h"

namespace tessarin::pairwise {

// Strict standard base64 of exactly 32 bytes, else "invalid public key".
crypto::CryptoResult<crypto::PublicKey> decode_public_key_b64(std::string_view text);
// The same, also refusing the small-order points that would give an all-zero shared secret.
crypto::CryptoResult<crypto::PublicKey> decode_peer_public_key(std::string_view text);

struct EstablishedSession {
  std::string session_handle;
  std::optional<std::string> ephemeral_public_b64;
  std::string peer_identity_public_b64;
  std::string tofu_status;
  TESSARIN_RECORD_FIELDS(EstablishedSession, (session_handle, "sessionHandle"),
                         (ephemeral_public_b64, "ephemeralPublicB64"),
                         (peer_identity_public_b64, "peerIdentityPublicB64"),
                         (tofu_status, "tofuStatus"));
};

crypto::CryptoResult<EstablishedSession> establish_session(PairwiseState& state,
                                                           const EstablishSessionRequest& request);

}  // namespace tessarin::pairwise
