#include "pairwise/session_establishment.h"

#include <cstring>
#include <filesystem>
#include <system_error>

#include "common/atomic_file.h"
#include "common/base64.h"
#include "crypto/session_ids.h"
#include "crypto/x3dh.h"
#include "pairwise/identity_store.h"
#include "pairwise/opened_messages.h"
#include "pairwise/peer_identity.h"
#include "pairwise/session_file.h"
#include "pairwise/session_persistence.h"
#include "pairwise/session_registry.h"
#include "store/sealed_file.h"
#include "store/store_hold.h"
#include "store/store_writes.h"

namespace tessarin::pairwise {

using crypto::CryptoError;
using crypto::CryptoResult;
using crypto::InitiatedSession;
using crypto::LocalIdentity;
using crypto::make_persist_key;
using crypto::PairwiseSession;
using crypto::PublicBundle;
using crypto::PublicKey;
using crypto::session_handle_for;
using crypto::SessionMeta;
using crypto::x25519_is_low_order;
using crypto::x3dh_respond;

namespace {

struct InitiatorKeys {
  PublicBundle bundle;
};

struct ResponderKeys {
  PublicKey identity{};
  std::optional<PublicKey> ephemeral;
  std::optional<PublicKey> one_time_prekey;
};

// Every key text of the request, decoded and checked before anything is trusted or pinned.
// Keys that are absent are left for the key agreement to refuse.
CryptoResult<InitiatorKeys> decode_initiator_keys(const PublicBundleDto& bundle) {
  InitiatorKeys keys;
  TESSARIN_TRY_ASSIGN(keys.bundle.identity_public,
                      decode_peer_public_key(bundle.identity_public_b64));
  TESSARIN_TRY_ASSIGN(keys.bundle.signed_prekey_public,
                      decode_peer_public_key(bundle.signed_prekey_public_b64));
  if (bundle.one_time_prekey_public_b64.has_value()) {
    TESSARIN_TRY_ASSIGN(PublicKey opk, decode_peer_public_key(*bundle.one_time_prekey_public_b64));
    keys.bundle.one_time_prekey_public = opk;
  }
  return keys;
}

CryptoResult<ResponderKeys> decode_responder_keys(const std::string& presented,
                                                  const EstablishSessionRequest& r) {
  ResponderKeys keys;
  TESSARIN_TRY_ASSIGN(keys.identity, decode_peer_public_key(presented));
  if (r.remote_ek_public_b64.has_value()) {
    TESSARIN_TRY_ASSIGN(PublicKey ek, decode_peer_public_key(*r.remote_ek_public_b64));
    keys.ephemeral = ek;
  }
  if (r.remote_opk_public_b64.has_value() && !r.remote_opk_public_b64->empty()) {
    TESSARIN_TRY_ASSIGN(PublicKey opk, decode_peer_public_key(*r.remote_opk_public_b64));
    keys.one_time_prekey = opk;
  }
  return keys;
}

// Trust on first use, under the "local store mutex". Accepting a change accepts only the key
// the user was shown (the pending one) or the key already trusted; any other key is a new
// change and is reported as such.
CryptoResult<std::string> trust_step(PairwiseState& state, const std::string& peer,
                                     const std::string& presented,
                                     const EstablishSessionRequest& request, PeerWrite when) {
  NamedLock lock(state.local_store_mutex);
  if (!state.local_store.has_value()) return fail(CryptoError::local_store_not_initialized());
  store::LocalStore& local = *state.local_store;
  bool accept = request.accept_identity_change.value_or(false);
  if (accept) {
    auto it = local.peers.find(peer);
    bool shown = it == local.peers.end() || it->second.identity_public_b64 == presented ||
                 it->second.pending_identity_public_b64 == presented;
    if (shown) {
      TESSARIN_TRY_VOID(store_peer_identity(local, peer, presented, request.peer_device_id,
                                            current_time_millis(), when));
      return "accepted:" + presented;
    }
  }
  TESSARIN_TRY_ASSIGN(TofuOutcome outcome,
                      observe_peer_identity(local, peer, presented, request.peer_device_id, when));
  return std::string(outcome == TofuOutcome::kFirstUse ? "tofu_first" : "trusted");
}

// A handle and its file serve the one peer device they were made for: ids that differ only in
// characters the handle rule replaces ("bob.x" and "bob_x") would otherwise share, and replace,
// one session. Nothing has changed when this refuses.
CryptoResult<void> refuse_colliding_session(PairwiseState& state, const std::string& handle,
                                            const std::string& persist_key) {
  const CryptoError collision = CryptoError::local_store(
      "session " + persist_key + " collides with another id under the same file name");
  std::optional<SessionMeta> held = get_session_meta(*state.store, handle);
  if (held.has_value() && held->persist_key != persist_key) return fail(collision);
  NamedLock lock(state.local_store_mutex);
  if (!state.local_store.has_value()) return fail(CryptoError::local_store_not_initialized());
  auto path = session_file_path(state.local_store->root, persist_key);
  if (!path.ok()) return {};  // refused by the persist, as before
  std::error_code ec;
  if (!store::store_file_waiting(*state.local_store, *path) &&
      !std::filesystem::is_regular_file(*path, ec))
    return {};
  auto bytes = store::read_store_file(*state.local_store, *path);
  if (!bytes.ok()) return {};
  auto plaintext = store::open_store_file(*state.local_store, *bytes);
  if (!plaintext.ok()) return {};  // unreadable: replaced as before
  auto stored = parse_session_record(*plaintext);
  if (stored.has_value() && stored->meta.persist_key != persist_key) return fail(collision);
  return {};
}

// A new session under the handle starts without the answers of the one it replaces.
CryptoResult<void> forget_opened_messages(PairwiseState& state, const std::string& persist_key) {
  NamedLock lock(state.local_store_mutex);
  if (!state.local_store.has_value()) return fail(CryptoError::local_store_not_initialized());
  auto path = opened_messages_path(state.local_store->root, persist_key);
  if (!path.ok()) return {};
  return delete_opened_messages(*state.local_store, persist_key);
}

}  // namespace

CryptoResult<PublicKey> decode_public_key_b64(std::string_view text) {
  auto bytes = base64_decode(text);
  if (!bytes.has_value() || bytes->size() != 32) return fail(CryptoError::invalid_public_key());
  PublicKey key{};
  std::memcpy(key.data(), bytes->data(), 32);
  return key;
}

CryptoResult<PublicKey> decode_peer_public_key(std::string_view text) {
  TESSARIN_TRY_ASSIGN(PublicKey key, decode_public_key_b64(text));
  if (x25519_is_low_order(key)) return fail(CryptoError::invalid_public_key());
  return key;
}

CryptoResult<EstablishedSession> establish_session(PairwiseState& state,
                                                   const EstablishSessionRequest& request) {
  TESSARIN_TRY_VOID(store::require_store_ready(state));
  if (!request.peer_user_id.has_value() || request.peer_user_id->empty()) {
    return fail(CryptoError::peer_user_id_required());
  }
  const std::string& peer = *request.peer_user_id;
  std::string presented;
  if (request.initiator) {
    presented = request.remote_bundle.identity_public_b64;
  } else {
    if (!request.remote_identity_public_b64.has_value())
      return fail(CryptoError::invalid_public_key());
    presented = *request.remote_identity_public_b64;
  }

  std::optional<InitiatorKeys> initiator_keys;
  std::optional<ResponderKeys> responder_keys;
  if (request.initiator) {
    TESSARIN_TRY_ASSIGN(InitiatorKeys keys, decode_initiator_keys(request.remote_bundle));
    initiator_keys = keys;
  } else {
    TESSARIN_TRY_ASSIGN(ResponderKeys keys, decode_responder_keys(presented, request));
    responder_keys = keys;
  }

  SessionMeta meta;
  meta.peer_user_id = peer;
  meta.peer_device_id = request.peer_device_id;
  meta.local_handle = request.local_handle;
  meta.persist_key = make_persist_key(peer, request.peer_device_id);
  std::string handle = session_handle_for(meta.persist_key);
  TESSARIN_TRY_VOID(refuse_colliding_session(state, handle, meta.persist_key));

  // Only an initiator's writes may wait: a responder has consumed a one-time prekey, durably, and
  // its session must be there when the handshake is fetched again.
  const bool at_commit = request.initiator && request.write_at_commit.value_or(false);
  TESSARIN_TRY_ASSIGN(std::string tofu_status,
                      trust_step(state, peer, presented, request,
                                 at_commit ? PeerWrite::kAtCommit : PeerWrite::kNow));

  EstablishedSession answer{handle, std::nullopt, presented, tofu_status};
  PairwiseSession session;
  if (initiator_keys.has_value()) {
    TESSARIN_TRY_ASSIGN(
        InitiatedSession initiated,
        initiate_with_identity(*state.store, request.local_handle, initiator_keys->bundle));
    session = initiated.session;
    answer.ephemeral_public_b64 = base64_encode(initiated.ephemeral_public);
  } else {
    if (!responder_keys->ephemeral.has_value()) return fail(CryptoError::invalid_public_key());
    // The consumed one-time prekey leaves the identity file before the command answers, so a
    // restart cannot bring it back for a second session; a failed write consumes nothing.
    TESSARIN_TRY_VOID(change_identity(
        state, request.local_handle, [&](LocalIdentity& identity) -> CryptoResult<void> {
          TESSARIN_TRY_ASSIGN(
              session, x3dh_respond(identity, responder_keys->identity, *responder_keys->ephemeral,
                                    responder_keys->one_time_prekey));
          return {};
        }));
  }

  TESSARIN_TRY_VOID(forget_opened_messages(state, meta.persist_key));
  // Written before it is held: a session that could not be stored is not used.
  TESSARIN_TRY_VOID(persist_session_state(
      state, meta, session, at_commit ? SessionWrite::kAtCommit : SessionWrite::kNow));
  put_session(*state.store, handle, session, meta);
  return answer;
}

}  // namespace tessarin::pairwise
