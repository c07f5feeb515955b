// crypto_group_create_skdm_for_targets, crypto_group_seal_skdm and
// crypto_group_process_skdm_sealed.
#include <algorithm>

#include "common/base64.h"
#include "group/command_support.h"
#include "group/commands.h"
#include "group/group_state_file.h"
#include "group/membership.h"
#include "group/requests.h"
#include "group/secret_text.h"
#include "group/skdm_apply.h"
#include "pairwise/session_messaging.h"

namespace tessarin::group {
namespace {

using crypto::CryptoError;
using crypto::CryptoResult;

// Takes a snapshot of the own chain and parks it in pending_skdms under a new handle. The answer
// names only the handle, so the chain key does not leave through it. The group itself is not
// changed.
CryptoResult<json::Ordered> create_for_targets(GroupCryptoState& state,
                                               const CreateSkdmForTargetsRequest& request) {
  if (!store::local_store_ready(state)) return fail(CryptoError::local_store_not_initialized());
  if (request.target_user_ids.empty()) {
    return fail(CryptoError::local_store("target_user_ids required for SKDM create"));
  }
  SkdmPayload payload;
  std::vector<std::string> targets;
  {
    StoreHold hold(state);
    store::LocalStore* store = hold.store();
    if (store == nullptr) return fail(CryptoError::local_store_not_initialized());
    TRY_ASSIGN(GroupState group, require_group_state(*store, request.conversation_id));
    // All or nothing: the first target that is the local user or not an accepted member fails the
    // request, before any payload is stored.
    for (const auto& target : request.target_user_ids) {
      if (target == group.local_user_id) {
        return fail(CryptoError::local_store("cannot SKDM to self"));
      }
      if (!is_accepted_member(*store, request.conversation_id, target)) {
        return fail(CryptoError::member_not_accepted(target));
      }
      targets.push_back(target);
    }
    sort_unique(targets);
    if (!group.own.has_value()) return fail(CryptoError::sender_key_not_found());
    payload.conversation_id = group.conversation_id;
    payload.group_epoch = group.group_epoch;
    payload.sender_user_id = group.local_user_id;
    SecureBytes key_text;
    // Key and counter are read under the same store hold, so they describe one point of the chain.
    // With the own counter at 12, the payload carries chainN 12, and the receiver's copy starts
    // there.
    append_key_b64(key_text, group.own->chain_key);
    payload.chain_key_b64 = SecureString(std::string(text_of(key_text)));
    payload.chain_n = group.own->n;
  }
  const std::string handle = new_skdm_handle();
  json::Ordered out = json::Ordered::object();
  out["skdmHandle"] = handle;
  // The answer takes its values from the payload before the payload is moved into the map below.
  out["groupEpoch"] = payload.group_epoch;
  out["conversationId"] = payload.conversation_id;
  out["targetUserIds"] = targets;
  {
    // The store hold ended with the block above, so this function does not hold the store and the
    // pending map's mutex together.
    NamedLock lock(state.skdm_mutex);
    state.pending_skdms.insert_or_assign(handle, std::move(payload));
  }
  return out;
}

// Turns a parked payload into ciphertext for one target: it copies the payload, checks the
// target's membership, writes the JSON and seals it with the pairwise session. An unknown handle
// or a target who is not accepted fails before the session is used.
CryptoResult<json::Ordered> seal(GroupCryptoState& state, const SealSkdmRequest& request) {
  if (!store::local_store_ready(state)) return fail(CryptoError::local_store_not_initialized());
  SkdmPayload payload;
  {
    NamedLock lock(state.skdm_mutex);
    auto it = state.pending_skdms.find(request.skdm_handle);
    if (it == state.pending_skdms.end()) {
      return fail(CryptoError::local_store("skdm handle not found: " + request.skdm_handle));
    }
    // Copied and left in the map, so the same snapshot can be sealed for the next target. The copy
    // also lets the mutex go before the store is held.
    payload = it->second;
  }
  {
    StoreHold hold(state);
    store::LocalStore* store = hold.store();
    if (store == nullptr) return fail(CryptoError::local_store_not_initialized());
    // Looked up again, because membership can have changed since the handle was created.
    if (!is_accepted_member(*store, payload.conversation_id, request.target_user_id)) {
      return fail(CryptoError::member_not_accepted(request.target_user_id));
    }
  }
  const SecureBytes json_text = skdm_payload_json(payload);
  // The session advances only when its advanced state is also written (with a store open), so a
  // failed write hands out nothing and uses no message key twice.
  TRY_ASSIGN(crypto::Bytes sealed,
             crypto::seal_with_session(state, request.session_handle, json_text));
  json::Ordered out = json::Ordered::object();
  out["ciphertextB64"] = base64_encode(sealed);
  out["groupEpoch"] = payload.group_epoch;
  out["conversationId"] = payload.conversation_id;
  out["targetUserId"] = request.target_user_id;
  return out;
}

// Opens a sealed payload with the pairwise session, turns each outcome other than success into an
// error, checks who sent it and hands it to apply_skdm.
CryptoResult<json::Ordered> process_sealed(GroupCryptoState& state,
                                           platform::CredentialStore& credentials,
                                           const ProcessSkdmSealedRequest& request) {
  if (!store::local_store_ready(state)) return fail(CryptoError::local_store_not_initialized());
  TRY_ASSIGN(crypto::OpenOutcome outcome,
             crypto::open_with_session(state, request.session_handle, request.ciphertext_b64,
                                       std::nullopt, std::nullopt));
  const std::string peer = outcome.peer_user_id.value_or("");
  // Blocked and changed-identity outcomes are picked out first, so the caller gets a specific
  // error with the peer's id and not the general decrypt failure below.
  if (outcome.status == "blocked") return fail(CryptoError::open_blocked(peer));
  if (outcome.status == "identity_changed") {
    return fail(CryptoError::identity_key_changed(peer,
                                                  outcome.stored_identity_public_b64.value_or(""),
                                                  outcome.new_identity_public_b64.value_or("")));
  }
  // A status of "ok" without a plaintext also counts as a failure, which makes the dereference
  // below valid.
  if (outcome.status != "ok" || !outcome.plaintext.has_value()) {
    return fail(CryptoError::decrypt_failed());
  }
  // The opened JSON contains a chain key, so it is moved into a SecureString before it is parsed.
  SecureString plaintext(std::move(*outcome.plaintext));
  TRY_ASSIGN(SkdmPayload payload, read_skdm_payload(plaintext.str()));
  // The sender named inside the payload must be the peer of the session that carried it. Without
  // this check, one peer could install a chain under another member's id.
  if (payload.conversation_id != request.conversation_id || payload.sender_user_id != peer) {
    return fail(CryptoError::invalid_skdm());
  }
  TRY_ASSIGN(SkdmApplied applied, apply_skdm(state, credentials, request.conversation_id, payload));
  json::Ordered out = json::Ordered::object();
  out["ok"] = true;
  out["groupEpoch"] = applied.group_epoch;
  out["senderUserId"] = applied.sender_user_id;
  // True means that the own chain was replaced as well, so the other members need a new
  // distribution message from this device.
  out["epochAdopted"] = applied.epoch_adopted;
  return out;
}

}  // namespace

CommandAnswer crypto_group_create_skdm_for_targets(GroupCryptoState& state,
                                                   const CommandArgs& args) {
  TRY_ASSIGN(auto request, read_arg<CreateSkdmForTargetsRequest>(args, "request"));
  return to_answer(create_for_targets(state, request));
}

CommandAnswer crypto_group_seal_skdm(GroupCryptoState& state, const CommandArgs& args) {
  TRY_ASSIGN(auto request, read_arg<SealSkdmRequest>(args, "request"));
  return to_answer(seal(state, request));
}

// Needs the credential store, unlike create and seal, because applying a payload saves the group
// state under the store's keyring.
CommandAnswer crypto_group_process_skdm_sealed(GroupCryptoState& state,
                                               platform::CredentialStore& credentials,
                                               const CommandArgs& args) {
  TRY_ASSIGN(auto request, read_arg<ProcessSkdmSealedRequest>(args, "request"));
  return to_answer(process_sealed(state, credentials, request));
}

}  // namespace tessarin::group
