// GroupEngine's sender-key distribution calls: creating a payload for accepted targets, sealing
// it in a pairwise session, and applying a received one.
#include "common/base64.h"
#include "group/group_engine.h"
#include "group/group_state_file.h"
#include "group/membership.h"
#include "group/secret_text.h"
#include "group/skdm_apply.h"
#include "pairwise/session_messaging.h"
#include "store/store_hold.h"

namespace tessarin::group {

using crypto::CryptoError;
using crypto::CryptoResult;

// Works in two stages: under the store it checks the targets and copies the own chain into a
// payload, then under the skdm mutex it files that payload under a new handle. The caller gets the
// handle and never the key; seal_skdm turns the handle into a message for one target.
CryptoResult<SkdmCreated> GroupEngine::create_skdm_for_targets(
    const CreateSkdmForTargetsRequest& request) {
  TESSARIN_TRY_VOID(store::require_store_ready(state_));
  if (request.target_user_ids.empty()) {
    return fail(CryptoError::local_store("target_user_ids required for SKDM create"));
  }
  SkdmPayload payload;
  std::vector<std::string> targets;
  // The closure fills payload and targets by reference. One bad target fails the whole call, and
  // since the payload is filed only afterwards, no handle is left behind.
  TESSARIN_TRY_VOID(store::with_store(state_, [&](store::LocalStore& store) -> CryptoResult<void> {
    TESSARIN_TRY_ASSIGN(GroupState group, require_group_state(store, request.conversation_id));
    for (const auto& target : request.target_user_ids) {
      // This needs its own test because init puts the local user among the members, so the
      // membership check below would let it through.
      if (target == group.local_user_id) {
        return fail(CryptoError::local_store("cannot SKDM to self"));
      }
      if (!is_accepted_member(store, request.conversation_id, target)) {
        return fail(CryptoError::member_not_accepted(target));
      }
      targets.push_back(target);
    }
    // Duplicates in the request collapse here, so a, b, a is answered as a, b.
    sort_unique(targets);
    if (!group.own.has_value()) return fail(CryptoError::sender_key_not_found());
    payload.conversation_id = group.conversation_id;
    payload.group_epoch = group.group_epoch;
    payload.sender_user_id = group.local_user_id;
    SecureBytes key_text;
    append_key_b64(key_text, group.own->chain_key);
    payload.chain_key_b64 = SecureString(std::string(text_of(key_text)));
    // The payload holds the chain's present key and counter, not its start. open_group_message
    // refuses counters below the chain's, so a chain starting at 7 cannot open messages 0 to 6.
    payload.chain_n = group.own->n;
    return {};
  }));
  // The answer copies the epoch and conversation id now, because the payload is moved into the map
  // next.
  SkdmCreated answer{new_skdm_handle(), payload.group_epoch, payload.conversation_id,
                     std::move(targets)};
  {
    // Taken only after the store call has returned, which keeps the rule that this mutex is never
    // held with another.
    NamedLock lock(state_.skdm_mutex);
    state_.pending_skdms.insert_or_assign(answer.skdm_handle, std::move(payload));
  }
  return answer;
}

CryptoResult<SkdmSealed> GroupEngine::seal_skdm(const SealSkdmRequest& request) {
  TESSARIN_TRY_VOID(store::require_store_ready(state_));
  SkdmPayload payload;
  {
    NamedLock lock(state_.skdm_mutex);
    auto it = state_.pending_skdms.find(request.skdm_handle);
    if (it == state_.pending_skdms.end()) {
      return fail(CryptoError::local_store("skdm handle not found: " + request.skdm_handle));
    }
    // Copied, not moved: the entry stays in the map so one handle can be sealed for several
    // targets, and the lock can be dropped before the store is used.
    payload = it->second;
  }
  TESSARIN_TRY_VOID(store::with_store(state_, [&](store::LocalStore& store) -> CryptoResult<void> {
    // Membership is checked again because the target may have been unaccepted since the payload
    // was created.
    if (!is_accepted_member(store, payload.conversation_id, request.target_user_id)) {
      return fail(CryptoError::member_not_accepted(request.target_user_id));
    }
    return {};
  }));
  const SecureBytes json_text = skdm_payload_json(payload);
  // The session advances only when its advanced state is also written (with a store open), so a
  // failed write hands out nothing and uses no message key twice.
  const auto when = request.write_at_commit.value_or(false) ? pairwise::SessionWrite::kAtCommit
                                                            : pairwise::SessionWrite::kNow;
  TESSARIN_TRY_ASSIGN(crypto::Bytes sealed,
                      pairwise::seal_with_session(state_, request.session_handle, json_text, when));
  return SkdmSealed{base64_encode(sealed), payload.group_epoch, payload.conversation_id,
                    request.target_user_id};
}

CryptoResult<SkdmProcessed> GroupEngine::process_skdm_sealed(
    const ProcessSkdmSealedRequest& request) {
  TESSARIN_TRY_VOID(store::require_store_ready(state_));
  TESSARIN_TRY_ASSIGN(
      pairwise::OpenedMessage outcome,
      pairwise::open_with_session(state_, request.session_handle, request.ciphertext_b64,
                                  std::nullopt, std::nullopt));
  // The peer comes from the pairwise session and not from the payload, so it can be used below to
  // test what the payload claims.
  const std::string peer = outcome.peer_user_id.value_or("");
  // These two statuses get errors of their own, so the caller can tell them from a plain failure
  // to decrypt; any other status that is not "ok" becomes decrypt_failed.
  if (outcome.status == "blocked") return fail(CryptoError::open_blocked(peer));
  if (outcome.status == "identity_changed") {
    return fail(CryptoError::identity_key_changed(peer,
                                                  outcome.stored_identity_public_b64.value_or(""),
                                                  outcome.new_identity_public_b64.value_or("")));
  }
  if (outcome.status != "ok" || !outcome.plaintext.has_value()) {
    return fail(CryptoError::decrypt_failed());
  }
  SecureString plaintext(std::move(*outcome.plaintext));
  TESSARIN_TRY_ASSIGN(SkdmPayload payload, read_skdm_payload(plaintext.str()));
  // The payload is text written by the peer. Without this comparison a peer could supply a chain
  // for another user's id or for another conversation.
  if (payload.conversation_id != request.conversation_id || payload.sender_user_id != peer) {
    return fail(CryptoError::invalid_skdm());
  }
  TESSARIN_TRY_ASSIGN(SkdmApplied applied,
                      apply_skdm(state_, credentials_, request.conversation_id, payload));
  return SkdmProcessed{true, applied.group_epoch, applied.sender_user_id, applied.epoch_adopted};
}

}  // namespace tessarin::group
