// The plaintext of a session file, PersistedSessionV1:
//   {"v":1,"meta":{"peerUserId","peerDeviceId","localHandle","persistKey"},"stateB64":...}
// where stateB64 is base64 of the compact SessionStateBytes JSON
//   {"send_chain_key":[32 bytes],"recv_chain_key":[...],"send_n":n,"recv_n":n,
//    "peer_identity_public":[32 bytes]|null}
// Pure conversions; no file is touched here.
#pragma once

#include <optional>

#include "common/secure_bytes.h"
#include "crypto/crypto_error.h"
#include "crypto/pairwise_session.h"
#include "crypto/primitives.h"
#include "crypto/session_meta.h"

namespace tessarin::pairwise {

// The compact SessionStateBytes JSON of the session.
SecureString serialize_session_state(const crypto::PairwiseSession& session);
// nullopt when the text is not a readable SessionStateBytes.
std::optional<crypto::PairwiseSession> parse_session_state(crypto::ByteView json_text);

// The PersistedSessionV1 JSON of a session.
SecureString serialize_session_record(const crypto::SessionMeta& meta,
                                      const crypto::PairwiseSession& session);

struct RestoredSession {
  crypto::SessionMeta meta;
  crypto::PairwiseSession session;
};
// nullopt when the plaintext is unreadable, of another version, or its state does not decode.
std::optional<RestoredSession> parse_session_record(crypto::ByteView plaintext);

}  // namespace tessarin::pairwise
