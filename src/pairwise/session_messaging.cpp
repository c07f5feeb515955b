/*
 * Seals and opens messages with stored sessions, and holds each opening to the identity bound to
 * the session. The cipher advances a copy; commit_step then writes that copy if asked and puts it
 * in the map only if the entry still equals the starting point. Opening compares the bound
 * identity with the one stored for the peer before it decrypts, and remembers answers by digest so
 * that a repeated ciphertext does not move the chain. session_mutex guards the session map and
 * local_store_mutex the open store; neither is held here during cipher work.
 */
#include "pairwise/session_messaging.h"

#include "common/base64.h"
#include "crypto/session_cipher.h"
#include "crypto/utf8_text.h"
#include "pairwise/opened_messages.h"
#include "pairwise/peer_identity.h"
#include "pairwise/session_persistence.h"
#include "pairwise/session_registry.h"

namespace tessarin::pairwise {

using crypto::as_bytes;
using crypto::Bytes;
using crypto::ByteView;
using crypto::CryptoError;
using crypto::CryptoResult;
using crypto::Digest;
using crypto::is_valid_utf8;
using crypto::PairwiseSession;
using crypto::PeerIdentityRecord;
using crypto::PeerMap;
using crypto::PublicKey;
using crypto::session_decrypt;
using crypto::session_encrypt;
using crypto::SessionMeta;

namespace {

// Counters alone would not do: a session set up anew under the same handle may stand at the same
// counts as the old one, and differs only in its keys or identity.
bool same_session(const PairwiseSession& a, const PairwiseSession& b) {
  return a.send_n == b.send_n && a.recv_n == b.recv_n && a.send_chain_key == b.send_chain_key &&
         a.recv_chain_key == b.recv_chain_key && a.peer_identity == b.peer_identity;
}

// A copy of the session under the handle, or none.
std::optional<PairwiseSession> copy_session(CryptoStore& store, const std::string& handle) {
  NamedLock lock(store.session_mutex);
  auto it = store.sessions.find(handle);
  if (it == store.sessions.end()) return std::nullopt;
  return it->second;
}

// Writes the advanced copy (with a store open: a seal at once, an opening with the store's next
// commit) and puts it in place of `base`.
CryptoResult<void> commit_step(PairwiseState& state, const std::string& handle,
                               const PairwiseSession& base, const PairwiseSession& advanced,
                               bool persist, SessionWrite when) {
  // Writing comes before the change in memory. If it fails, the function returns with the map
  // untouched and the session still at base.
  if (persist) {
    std::optional<SessionMeta> meta = get_session_meta(*state.store, handle);
    if (!meta.has_value()) return fail(CryptoError::session_not_found(handle));
    TESSARIN_TRY_VOID(persist_session_state(state, *meta, advanced, when));
  }
  NamedLock lock(state.store->session_mutex);
  // No lock was held during the cipher work or the write, so the handle is looked up afresh and
  // may be gone.
  auto it = state.store->sessions.find(handle);
  if (it == state.store->sessions.end()) return fail(CryptoError::session_not_found(handle));
  // Commands run one at a time; a session replaced meanwhile is never overwritten with an
  // older chain.
  if (!same_session(it->second, base))
    return fail(CryptoError::internal("session changed during use"));
  it->second = advanced;
  return {};
}

// How the identity bound to the session compares with the peer's record: no record yet, equal to
// the stored key, equal to the key already pending, or different from both. The first two go on to
// decryption; the others end without plaintext.
enum class Verdict { kFirstUse, kTrusted, kBlocked, kChanged };

// The plaintext of the message: the answer given before when this session already opened it,
// else a fresh opening. The fresh answer and the advanced session are both written with the
// store's next commit, the answer first, so a stop before that, between the two, or before the
// answer leaves, loses nothing: the session on disk opens the same ciphertext again or answers
// it from the record, and the next message opens past it.
CryptoResult<SecureBytes> open_or_answer_again(PairwiseState& state, const std::string& handle,
                                               const std::string& persist_key, ByteView message) {
  const Digest digest = opened_message_digest(message);
  OpenedMessages record;
  {
    NamedLock lock(state.local_store_mutex);
    if (!state.local_store.has_value()) return fail(CryptoError::local_store_not_initialized());
    record = load_opened_messages(*state.local_store, persist_key);
  }
  // A repeat ends here, before the session is copied, so neither the chain nor the record changes.
  if (const SecureBytes* answered = record.find(digest)) return *answered;

  std::optional<PairwiseSession> base = copy_session(*state.store, handle);
  if (!base.has_value()) return fail(CryptoError::session_not_found(handle));
  // session_decrypt changes the session it is given; base stays as it was so that commit_step can
  // tell whether the map entry was replaced meanwhile.
  PairwiseSession advanced = *base;
  TESSARIN_TRY_ASSIGN(SecureBytes opened, session_decrypt(advanced, message));
  if (!is_valid_utf8(opened)) {
    // Consumed: the step is kept, the bytes are refused, and there is no answer to keep.
    TESSARIN_TRY_VOID(commit_step(state, handle, *base, advanced, true, SessionWrite::kAtCommit));
    return fail(CryptoError::decrypt_failed());
  }
  record.remember(digest, opened);
  {
    NamedLock lock(state.local_store_mutex);
    // The lock was released while decrypting, so the store may have been closed since the record
    // was loaded.
    if (!state.local_store.has_value()) return fail(CryptoError::local_store_not_initialized());
    // A failure here returns before commit_step, which leaves the session in memory at base, able
    // to open the same message again.
    TESSARIN_TRY_VOID(save_opened_messages(*state.local_store, persist_key, record));
  }
  TESSARIN_TRY_VOID(commit_step(state, handle, *base, advanced, true, SessionWrite::kAtCommit));
  return opened;
}

}  // namespace

// The message is handed out only after commit_step succeeds. Returning it earlier could let a
// second message be sealed from the same chain position after a failed write. With no store ready
// the step is kept in memory only.
CryptoResult<Bytes> seal_with_session(PairwiseState& state, const std::string& handle,
                                      ByteView plaintext, SessionWrite when) {
  std::optional<PairwiseSession> base = copy_session(*state.store, handle);
  if (!base.has_value()) return fail(CryptoError::session_not_found(handle));
  PairwiseSession advanced = *base;
  TESSARIN_TRY_ASSIGN(Bytes message, session_encrypt(advanced, plaintext));
  TESSARIN_TRY_VOID(commit_step(state, handle, *base, advanced, local_store_ready(state), when));
  return message;
}

CryptoResult<std::string> encrypt_with_session(PairwiseState& state, const std::string& handle,
                                               const std::string& plaintext) {
  TESSARIN_TRY_ASSIGN(Bytes message, seal_with_session(state, handle, as_bytes(plaintext)));
  return base64_encode(message);
}

// Takes local_store_mutex itself; open_with_session calls it after its own locked block has ended.
CryptoResult<void> record_peer_identity(PairwiseState& state, const std::string& peer_user_id,
                                        const std::string& identity_b64,
                                        const std::optional<std::string>& device_id) {
  NamedLock lock(state.local_store_mutex);
  if (!state.local_store.has_value()) return fail(CryptoError::local_store_not_initialized());
  TESSARIN_TRY_VOID(
      store_peer_identity(*state.local_store, peer_user_id, identity_b64, device_id, std::nullopt));
  return {};
}

// The identity is settled before the ciphertext is even decoded, so a refused peer leaves the
// chain where it was. A blocked or changed identity is a successful result with its own status, no
// plaintext, and both keys for the caller to show; errors are kept for requests that could not be
// carried out.
CryptoResult<OpenedMessage> open_with_session(
    PairwiseState& state, const std::string& handle, const std::string& ciphertext_b64,
    const std::optional<std::string>& peer_user_id,
    const std::optional<std::string>& claimed_identity_b64) {
  if (!local_store_ready(state)) return fail(CryptoError::local_store_not_initialized());
  // Stays empty both for an unknown handle and for a session without a bound identity, so both end
  // in the same error below.
  std::optional<PublicKey> bound;
  {
    NamedLock lock(state.store->session_mutex);
    auto it = state.store->sessions.find(handle);
    if (it != state.store->sessions.end()) bound = it->second.peer_identity;
  }
  if (!bound.has_value()) return fail(CryptoError::no_bound_peer_identity());
  const std::string bound_b64 = base64_encode(*bound);
  std::optional<SessionMeta> meta = get_session_meta(*state.store, handle);
  if (!meta.has_value()) return fail(CryptoError::session_not_found(handle));

  // The trust check is against the peer the session belongs to; the request names the peer
  // only for a session that does not record one.
  std::string peer;
  if (meta->peer_user_id.has_value() && !meta->peer_user_id->empty()) {
    peer = *meta->peer_user_id;
  } else if (peer_user_id.has_value() && !peer_user_id->empty()) {
    peer = *peer_user_id;
  } else {
    return fail(CryptoError::peer_user_id_required());
  }
  // Compared as base64 text, so the claim must be spelled exactly as base64_encode writes the key.
  // A mismatch returns before any peer record is touched.
  if (claimed_identity_b64.has_value() && *claimed_identity_b64 != bound_b64) {
    return fail(CryptoError::claimed_identity_mismatch());
  }

  const std::optional<std::string>& device = meta->peer_device_id;
  Verdict verdict = Verdict::kFirstUse;
  std::string stored_b64;
  {
    NamedLock lock(state.local_store_mutex);
    if (!state.local_store.has_value()) return fail(CryptoError::local_store_not_initialized());
    store::LocalStore& local = *state.local_store;
    auto it = local.peers.find(peer);
    if (it != local.peers.end()) {
      PeerIdentityRecord& record = it->second;
      // Copied while the lock is held, because the result is built after the lock is released,
      // when the record may no longer be referred to.
      stored_b64 = record.identity_public_b64;
      if (record.identity_public_b64 == bound_b64) {
        verdict = Verdict::kTrusted;
        // The key is unchanged and only the device differs, so the record follows the session. A
        // session without a device leaves the stored one alone.
        if (device.has_value() && record.device_id != device) {
          // Has to be copied before the record is edited, or the save would be handed the changed
          // map as the earlier one.
          PeerMap before = local.peers;
          record.device_id = device;
          TESSARIN_TRY_VOID(save_peer_identities_or_restore(local, std::move(before)));
        }
      } else if (record.pending_identity_public_b64 == bound_b64) {
        verdict = Verdict::kBlocked;
      } else {
        // The stored key is never replaced here; the new one only becomes pending. With A stored,
        // a session bound to B gives identity_changed the first time and blocked the next. A
        // session bound to C then gives identity_changed again, and C takes the place of B as
        // pending.
        verdict = Verdict::kChanged;
        PeerMap before = local.peers;
        record.pending_identity_public_b64 = bound_b64;
        if (device.has_value()) record.device_id = device;
        TESSARIN_TRY_VOID(save_peer_identities_or_restore(local, std::move(before)));
      }
    }
  }
  if (verdict == Verdict::kBlocked || verdict == Verdict::kChanged) {
    return OpenedMessage{verdict == Verdict::kBlocked ? "blocked" : "identity_changed",
                         std::nullopt, peer, stored_b64, bound_b64};
  }

  auto message = base64_decode(ciphertext_b64);
  if (!message.has_value()) return fail(CryptoError::decrypt_failed());
  TESSARIN_TRY_ASSIGN(SecureBytes opened,
                      open_or_answer_again(state, handle, meta->persist_key, *message));
  // The identity of a new peer is stored only once a message has opened under the session, so a
  // ciphertext that fails to decrypt leaves no record behind.
  if (verdict == Verdict::kFirstUse)
    TESSARIN_TRY_VOID(record_peer_identity(state, peer, bound_b64, device));
  return OpenedMessage{"ok", std::string(opened.begin(), opened.end()), peer, std::nullopt,
                       std::nullopt};
}

// Names no peer and claims no identity, so a session whose meta lacks a peer fails with
// peer_user_id_required. A changed identity is an answer, but a blocked one is an error: opening
// twice under the same new key gives an IdentityChange first and open_blocked after it.
CryptoResult<std::variant<std::string, IdentityChange>> open_reporting_identity_change(
    PairwiseState& state, const std::string& handle, const std::string& ciphertext_b64) {
  using Answer = std::variant<std::string, IdentityChange>;
  TESSARIN_TRY_ASSIGN(OpenedMessage outcome,
                      open_with_session(state, handle, ciphertext_b64, std::nullopt, std::nullopt));
  if (outcome.status == "ok" && outcome.plaintext.has_value())
    return Answer(std::move(*outcome.plaintext));
  std::string peer = outcome.peer_user_id.value_or("");
  if (outcome.status == "identity_changed") {
    return Answer(IdentityChange{peer, outcome.stored_identity_public_b64.value_or(""),
                                 outcome.new_identity_public_b64.value_or("")});
  }
  if (outcome.status == "blocked") return fail(CryptoError::open_blocked(peer));
  // Catches what is left, such as a status of ok that carries no plaintext.
  return fail(CryptoError::decrypt_failed());
}

}  // namespace tessarin::pairwise
