// Sealing and opening pairwise messages under a held session, with the peer identity checks.
//
// A ratchet step is committed only when its cipher step and, with a store open, the write of
// the advanced state both succeeded: the step runs on a copy, the copy is written, and only
// then replaces the session in memory. A failure leaves the session as it was, so no message
// key that reached a caller is ever used twice, also across a restart.
//
// Opening accepts a message a bounded number of steps ahead of the expected one (messages lost
// on the way are skipped), and answers a ciphertext the session opened before with the same
// plaintext again (crypto/opened_messages.h).
#pragma once

#include <optional>
#include <string>
#include <variant>

#include "common/record_fields.h"
#include "crypto/crypto_error.h"
#include "pairwise/pairwise_state.h"
#include "pairwise/session_persistence.h"

namespace tessarin::pairwise {

// Seals the bytes with the session under the handle; answers the pairwise message. The advanced
// session is durable when this answers, or, with kAtCommit, at the store's next commit (which
// the caller makes before the message leaves).
crypto::CryptoResult<crypto::Bytes> seal_with_session(PairwiseState& state,
                                                      const std::string& handle,
                                                      crypto::ByteView plaintext,
                                                      SessionWrite when = SessionWrite::kNow);
// The same, answered in base64.
crypto::CryptoResult<std::string> encrypt_with_session(PairwiseState& state,
                                                       const std::string& handle,
                                                       const std::string& plaintext);

struct OpenedMessage {
  std::string status;  // "ok", "identity_changed" or "blocked"
  std::optional<std::string> plaintext;
  std::optional<std::string> peer_user_id;
  std::optional<std::string> stored_identity_public_b64;
  std::optional<std::string> new_identity_public_b64;
  TESSARIN_RECORD_FIELDS(OpenedMessage, (status, "status"), (plaintext, "plaintext"),
                         (peer_user_id, "peerUserId"),
                         (stored_identity_public_b64, "storedIdentityPublicB64"),
                         (new_identity_public_b64, "newIdentityPublicB64"));
};

// Opens the ciphertext (base64) with the session under the handle after checking the
// session's bound peer identity against the trust record of the session's peer.
crypto::CryptoResult<OpenedMessage> open_with_session(
    PairwiseState& state, const std::string& handle, const std::string& ciphertext_b64,
    const std::optional<std::string>& peer_user_id,
    const std::optional<std::string>& claimed_identity_b64);

struct IdentityChange {
  std::string peer_user_id;
  std::string stored_identity_b64;
  std::string new_identity_b64;
};
// The plaintext, or the identity change that kept the message closed.
crypto::CryptoResult<std::variant<std::string, IdentityChange>> open_reporting_identity_change(
    PairwiseState& state, const std::string& handle, const std::string& ciphertext_b64);

// A trusted record of the key for the peer, without acknowledgement time.
crypto::CryptoResult<void> record_peer_identity(PairwiseState& state,
                                                const std::string& peer_user_id,
                                                const std::string& identity_b64,
                                                const std::optional<std::string>& device_id);

}  // namespace tessarin::pairwise
