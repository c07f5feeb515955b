// The pairwise engine behind the identity, peer-identity and session commands. Each call owns
// its whole opening: the readiness check of the local store where the call needs one, and the
// lock order "identity mutex" before "local store mutex" before "session meta mutex". The
// peer-identity calls hold the "local store mutex" for their whole run, including the write of
// peers.enc.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "crypto/crypto_error.h"
#include "crypto/peer_identity_record.h"
#include "pairwise/answers.h"
#include "pairwise/pairwise_state.h"
#include "pairwise/requests.h"
#include "pairwise/session_establishment.h"
#include "pairwise/session_messaging.h"
#include "pairwise/session_registry.h"

namespace tessarin::pairwise {

class PairwiseEngine {
 public:
  explicit PairwiseEngine(PairwiseState& state) : state_(state) {}

  // The local identity: the one held, else the stored one, else a new one (saved when a store
  // is open).
  crypto::CryptoResult<IdentityPublic> generate_identity();
  // At least one and at most 100 new one-time prekeys, saved before they are answered.
  crypto::CryptoResult<OpkBatch> generate_opk_batch(const GenerateOpkBatchRequest& request);
  // The next one-time prekey id after raising it to the request's, when that is higher.
  crypto::CryptoResult<std::uint32_t> advance_opk_watermark(
      const AdvanceOpkWatermarkRequest& request);
  crypto::CryptoResult<std::size_t> unused_opk_count(const std::string& handle);
  crypto::CryptoResult<PublicBundleDto> export_public_bundle(const std::string& handle);
  crypto::CryptoResult<UploadBundle> export_upload_bundle(const std::string& handle);
  // False when the handle names no identity; then nothing changes.
  crypto::CryptoResult<bool> clear_identity(const std::string& handle);
  crypto::CryptoResult<void> clear_all_identities();

  // Peer identities.
  crypto::CryptoResult<PeerIdentityLookup> lookup_peer(const std::string& peer_user_id);
  crypto::CryptoResult<crypto::PeerIdentityRecord> trust_peer(const PeerTrustRequest& request);
  crypto::CryptoResult<crypto::PeerIdentityRecord> accept_peer_change(
      const std::string& peer_user_id);
  // The pending key is dropped, and the records saved even when no change was pending.
  crypto::CryptoResult<crypto::PeerIdentityRecord> reject_peer_change(
      const std::string& peer_user_id);

  // Sessions.
  crypto::CryptoResult<EstablishedSession> establish(const EstablishSessionRequest& request);
  crypto::CryptoResult<std::string> encrypt(const std::string& session_handle,
                                            const std::string& plaintext);
  crypto::CryptoResult<SealedMessage> seal(const SealMessageRequest& request);
  // The plaintext; an identity change, a blocked peer or any other outcome is an error.
  crypto::CryptoResult<std::string> decrypt(const std::string& session_handle,
                                            const std::string& ciphertext_b64);
  crypto::CryptoResult<OpenedMessage> open(const OpenMessageRequest& request);
  crypto::CryptoResult<std::vector<SessionInfo>> list_sessions();
  // False when the handle names no session.
  crypto::CryptoResult<bool> drop_session(const std::string& session_handle);
  // How many sessions with the peer were dropped.
  crypto::CryptoResult<std::uint32_t> drop_peer_sessions(const std::string& peer_user_id);

 private:
  PairwiseState& state_;
};

}  // namespace tessarin::pairwise
