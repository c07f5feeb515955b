// Peer identity records and trust on first use. The records live in the open store's peer map
// and are saved whole into peers.enc after every change. Every function here expects the
// caller to hold the "local store mutex" (or to own a store that is not installed yet).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/json_value.h"
#include "crypto/crypto_error.h"
#include "crypto/peer_identity_record.h"
#include "store/local_store.h"

namespace tessarin::pairwise {

enum class TofuOutcome { kFirstUse, kTrusted };

// When peers.enc is written: at once and durably, or with the store's next commit
// (store/store_writes.h), for a session set-up whose caller commits before it sends.
enum class PeerWrite { kNow, kAtCommit };

// Milliseconds since 1970 by the system clock; 0 before 1970.
std::int64_t current_time_millis();

// Puts a trusted record (no pending key) under the peer user id, replacing any record there,
// and saves. After a failed save the map still holds the new record.
crypto::CryptoResult<crypto::PeerIdentityRecord> store_peer_identity(
    store::LocalStore& store, std::string_view peer_user_id, std::string_view identity_public_b64,
    std::optional<std::string> device_id, std::optional<std::int64_t> safety_acked_at,
    PeerWrite when = PeerWrite::kNow);

// The trust rule: first use stores the key; the trusted key clears a pending change; another
// key becomes the pending key and fails with IdentityKeyChanged (after the save).
crypto::CryptoResult<TofuOutcome> observe_peer_identity(store::LocalStore& store,
                                                        std::string_view peer_user_id,
                                                        std::string_view presented_b64,
                                                        const std::optional<std::string>& device_id,
                                                        PeerWrite when = PeerWrite::kNow);

// Seals the whole peer map into peers.enc (atomically replaced; a write that waited for the
// commit is dropped, as this one holds the whole map).
crypto::CryptoResult<void> save_peer_identities(const store::LocalStore& store,
                                                PeerWrite when = PeerWrite::kNow);
// Saves the changed records; when the save fails, the records are put back as `before`.
crypto::CryptoResult<void> save_peer_identities_or_restore(store::LocalStore& store,
                                                           crypto::PeerMap before,
                                                           PeerWrite when = PeerWrite::kNow);
// Replaces the peer map with the content of peers.enc; an absent file gives an empty map. The
// map is left as it was on any failure ("decrypt failed" for a file that does not open).
crypto::CryptoResult<void> load_peer_identities(store::LocalStore& store);

// The plaintext of peers.enc and its reader (the reader's errors are local-store errors with
// the message, " at line " and " column ").
std::string peer_identity_file_text(const crypto::PeerMap& peers);
crypto::CryptoResult<crypto::PeerMap> parse_peer_identity_file(std::string_view text);

}  // namespace tessarin::pairwise
