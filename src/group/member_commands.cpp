// crypto_group_accept_member, crypto_group_soft_accept_members, crypto_group_unaccept_member,
// crypto_group_list_skdm_targets and crypto_group_assert_skdm_target.
#include <algorithm>

#include "group/command_support.h"
#include "group/commands.h"
#include "group/group_state_file.h"
#include "group/membership.h"
#include "group/requests.h"

namespace tessarin::group {
namespace {

using crypto::CryptoError;
using crypto::CryptoResult;

// Turns "no file" into the not-initialized error. Unlike require_group_state, it does not look at
// the disk a second time.
CryptoResult<GroupState> existing_state(const store::LocalStore& store,
                                        const std::string& conversation_id) {
  TRY_ASSIGN(std::optional<GroupState> loaded, load_group_state(store, conversation_id));
  if (!loaded.has_value()) return fail(CryptoError::group_not_initialized(conversation_id));
  return std::move(*loaded);
}

// Accepts one member and starts a new epoch if that member was not listed before. The answer is
// built after the save, so it describes what was stored.
CryptoResult<json::Ordered> accept_member(GroupCryptoState& state,
                                          platform::CredentialStore& credentials,
                                          const GroupAcceptMemberRequest& request) {
  // This check answers early, without taking the hold. The pointer is tested again below, because
  // the store may be gone by the time the hold is taken.
  if (!store::local_store_ready(state)) return fail(CryptoError::local_store_not_initialized());
  // The hold must live to the end of the function: `store` is used until the answer is built, and
  // the load, change and save of the group state have to happen under one hold.
  StoreHold hold(state);
  store::LocalStore* store = hold.store();
  if (store == nullptr) return fail(CryptoError::local_store_not_initialized());
  TRY_ASSIGN(bool newly, accept_group_member(*store, request.conversation_id, request.user_id));
  TRY_ASSIGN(GroupState group, existing_state(*store, request.conversation_id));
  // Accepting a listed member again keeps the epoch, so repeating the command does not reset the
  // group each time.
  if (newly) reset_group_epoch(group);
  TRY_VOID(save_group_state(*store, group, store::dek_keyring(state, credentials)));
  json::Ordered out = json::Ordered::object();
  out["newlyAccepted"] = newly;
  out["groupEpoch"] = group.group_epoch;
  out["epochReset"] = newly;
  out["acceptedMemberIds"] = accepted_members(*store, request.conversation_id);
  // Read after the possible reset, so the flag shows the state as saved and not as loaded.
  out["hasOwnSenderKey"] = group.own.has_value();
  return out;
}

// Adds several members without touching the epoch. The group state is only read, for its existence
// and its epoch, and is not saved, which is why no credential store is needed.
CryptoResult<json::Ordered> soft_accept(GroupCryptoState& state,
                                        const GroupSoftAcceptMembersRequest& request) {
  if (!store::local_store_ready(state)) return fail(CryptoError::local_store_not_initialized());
  if (request.conversation_id.empty()) {
    return fail(CryptoError::local_store("conversation_id required"));
  }
  StoreHold hold(state);
  store::LocalStore* store = hold.store();
  if (store == nullptr) return fail(CryptoError::local_store_not_initialized());
  // Loaded before any member is added, so a conversation without a state fails with its member
  // list unchanged.
  TRY_ASSIGN(GroupState group, existing_state(*store, request.conversation_id));
  std::uint32_t newly_count = 0;
  for (const auto& user_id : request.user_ids) {
    // accept_group_member fails on an empty id, which would end the loop, so blanks are skipped
    // here.
    if (user_id.empty()) continue;
    // Each new member is saved on its own. If a later save fails, the command fails too, but the
    // members added before it stay accepted.
    TRY_ASSIGN(bool newly, accept_group_member(*store, request.conversation_id, user_id));
    // Counts real additions only: with nobody listed, the ids u1, "", u1, u2 give 2. The counter
    // stops at kMaxCounter instead of wrapping.
    if (newly && newly_count != kMaxCounter) ++newly_count;
  }
  json::Ordered out = json::Ordered::object();
  out["groupEpoch"] = group.group_epoch;
  out["acceptedMemberIds"] = accepted_members(*store, request.conversation_id);
  out["newlyAcceptedCount"] = newly_count;
  return out;
}

// Removes one member and starts a new epoch if the member was listed.
CryptoResult<json::Ordered> unaccept_member(GroupCryptoState& state,
                                            platform::CredentialStore& credentials,
                                            const std::string& conversation_id,
                                            const std::string& user_id) {
  if (!store::local_store_ready(state)) return fail(CryptoError::local_store_not_initialized());
  StoreHold hold(state);
  store::LocalStore* store = hold.store();
  if (store == nullptr) return fail(CryptoError::local_store_not_initialized());
  TRY_ASSIGN(bool removed, unaccept_group_member(*store, conversation_id, user_id));
  TRY_ASSIGN(GroupState group, require_group_state(*store, conversation_id));
  // For an id that was not listed the state file is not rewritten, and the answer carries the
  // unchanged epoch with both flags false.
  if (removed) {
    reset_group_epoch(group);
    TRY_VOID(save_group_state(*store, group, store::dek_keyring(state, credentials)));
  }
  json::Ordered out = json::Ordered::object();
  out["removed"] = removed;
  out["groupEpoch"] = group.group_epoch;
  out["epochReset"] = removed;
  out["acceptedMemberIds"] = accepted_members(*store, conversation_id);
  return out;
}

// Lists the accepted members other than the local user and the excluded ids. With u1, u2 and u3
// accepted, u1 local and u3 excluded, the answer is u2 alone.
CryptoResult<json::Ordered> list_skdm_targets(GroupCryptoState& state,
                                              const GroupSkdmTargetsRequest& request) {
  if (!store::local_store_ready(state)) return fail(CryptoError::local_store_not_initialized());
  StoreHold hold(state);
  store::LocalStore* store = hold.store();
  if (store == nullptr) return fail(CryptoError::local_store_not_initialized());
  TRY_ASSIGN(GroupState group, require_group_state(*store, request.conversation_id));
  // An absent exclusion list counts as an empty one, so nobody but the local user is left out.
  const std::vector<std::string> excluded =
      request.exclude_user_ids.value_or(std::vector<std::string>{});
  std::vector<std::string> targets;
  // accepted_members returns a copy, so moving the ids out of it below does not disturb the
  // store's map.
  for (auto& id : accepted_members(*store, request.conversation_id)) {
    if (id == group.local_user_id) continue;
    if (std::find(excluded.begin(), excluded.end(), id) != excluded.end()) continue;
    targets.push_back(std::move(id));
  }
  // A member list read from the file keeps the file's order, so the sort is what makes this
  // answer's order dependable.
  std::sort(targets.begin(), targets.end());
  json::Ordered out = json::Ordered::object();
  out["userIds"] = targets;
  out["groupEpoch"] = group.group_epoch;
  return out;
}

// Looks only at the member list and loads no group state, so it can succeed for a conversation
// that has no state file. Success is a JSON null; a refusal carries the user id.
CryptoResult<json::Ordered> assert_skdm_target(GroupCryptoState& state,
                                               const std::string& conversation_id,
                                               const std::string& user_id) {
  if (!store::local_store_ready(state)) return fail(CryptoError::local_store_not_initialized());
  StoreHold hold(state);
  store::LocalStore* store = hold.store();
  if (store == nullptr) return fail(CryptoError::local_store_not_initialized());
  if (!is_accepted_member(*store, conversation_id, user_id)) {
    return fail(CryptoError::member_not_accepted(user_id));
  }
  return json::Ordered(nullptr);
}

}  // namespace

// A request that cannot be read returns its error here, before the store is touched. The other
// commands below work the same way.
CommandAnswer crypto_group_accept_member(GroupCryptoState& state,
                                         platform::CredentialStore& credentials,
                                         const CommandArgs& args) {
  TRY_ASSIGN(auto request, read_arg<GroupAcceptMemberRequest>(args, "request"));
  return to_answer(accept_member(state, credentials, request));
}

CommandAnswer crypto_group_soft_accept_members(GroupCryptoState& state, const CommandArgs& args) {
  TRY_ASSIGN(auto request, read_arg<GroupSoftAcceptMembersRequest>(args, "request"));
  return to_answer(soft_accept(state, request));
}

// Takes two separate arguments, "conversationId" and "userId", not one "request" object.
CommandAnswer crypto_group_unaccept_member(GroupCryptoState& state,
                                           platform::CredentialStore& credentials,
                                           const CommandArgs& args) {
  TRY_ASSIGN(auto conversation_id, read_arg<std::string>(args, "conversationId"));
  TRY_ASSIGN(auto user_id, read_arg<std::string>(args, "userId"));
  return to_answer(unaccept_member(state, credentials, conversation_id, user_id));
}

CommandAnswer crypto_group_list_skdm_targets(GroupCryptoState& state, const CommandArgs& args) {
  TRY_ASSIGN(auto request, read_arg<GroupSkdmTargetsRequest>(args, "request"));
  return to_answer(list_skdm_targets(state, request));
}

// Like the unaccept command, this one reads two plain arguments.
CommandAnswer crypto_group_assert_skdm_target(GroupCryptoState& state, const CommandArgs& args) {
  TRY_ASSIGN(auto conversation_id, read_arg<std::string>(args, "conversationId"));
  TRY_ASSIGN(auto user_id, read_arg<std::string>(args, "userId"));
  return to_answer(assert_skdm_target(state, conversation_id, user_id));
}

}  // namespace tessarin::group
