// GroupEngine's member calls: accepting and unaccepting members, and the targets of sender-key
// distribution messages.
#include <algorithm>

#include "group/group_engine.h"
#include "group/group_state_file.h"
#include "group/membership.h"
#include "store/store_hold.h"

namespace tessarin::group {
namespace {

using crypto::CryptoError;
using crypto::CryptoResult;

// Keeps two outcomes apart: a failed load passes its own error on, while a load that succeeds but
// finds no state becomes group_not_initialized.
CryptoResult<GroupState> existing_state(const store::LocalStore& store,
                                        const std::string& conversation_id) {
  TESSARIN_TRY_ASSIGN(std::optional<GroupState> loaded, load_group_state(store, conversation_id));
  if (!loaded.has_value()) return fail(CryptoError::group_not_initialized(conversation_id));
  // The explicit move is needed because the state sits inside the optional; a plain return of
  // *loaded would copy it, chains included.
  return std::move(*loaded);
}

}  // namespace

CryptoResult<MemberAccepted> GroupEngine::accept_member(const GroupAcceptMemberRequest& request) {
  return store::with_open_store(
      state_, [&](store::LocalStore& store) -> CryptoResult<MemberAccepted> {
        // The result is false when the user was already accepted, and everything below that
        // depends on a change of membership hangs on this flag.
        TESSARIN_TRY_ASSIGN(bool newly,
                            accept_group_member(store, request.conversation_id, request.user_id));
        TESSARIN_TRY_ASSIGN(GroupState group, existing_state(store, request.conversation_id));
        // Only a real change of membership resets the epoch, so accepting the same user twice
        // leaves the group's epoch alone.
        if (newly) reset_group_epoch(group);
        TESSARIN_TRY_VOID(save_group_state(store, group, store::dek_keyring(state_, credentials_)));
        // The flag is passed twice because the epoch is reset exactly when the member is new. The
        // epoch is read after the reset, so the caller gets the one just saved.
        return MemberAccepted{newly, group.group_epoch, newly,
                              accepted_members(store, request.conversation_id),
                              group.own.has_value()};
      });
}

CryptoResult<MembersSoftAccepted> GroupEngine::soft_accept_members(
    const GroupSoftAcceptMembersRequest& request) {
  // Readiness is checked ahead of the argument, so a store that is not ready is reported before an
  // empty conversation id.
  TESSARIN_TRY_VOID(store::require_store_ready(state_));
  if (request.conversation_id.empty()) {
    return fail(CryptoError::local_store("conversation_id required"));
  }
  return store::with_store(
      state_, [&](store::LocalStore& store) -> CryptoResult<MembersSoftAccepted> {
        // Loading the state first means a conversation without one fails before any member is
        // accepted. Unlike accept_member, this call never resets the epoch or saves the state; it
        // only reads the epoch for the answer.
        TESSARIN_TRY_ASSIGN(GroupState group, existing_state(store, request.conversation_id));
        std::uint32_t newly_count = 0;
        for (const auto& user_id : request.user_ids) {
          // Empty ids are passed over without an error and do not count.
          if (user_id.empty()) continue;
          TESSARIN_TRY_ASSIGN(bool newly,
                              accept_group_member(store, request.conversation_id, user_id));
          // The count stops at kMaxCounter instead of wrapping to zero.
          if (newly && newly_count != kMaxCounter) ++newly_count;
        }
        return MembersSoftAccepted{group.group_epoch,
                                   accepted_members(store, request.conversation_id), newly_count};
      });
}

CryptoResult<MemberUnaccepted> GroupEngine::unaccept_member(const std::string& conversation_id,
                                                            const std::string& user_id) {
  return store::with_open_store(
      state_, [&](store::LocalStore& store) -> CryptoResult<MemberUnaccepted> {
        TESSARIN_TRY_ASSIGN(bool removed, unaccept_group_member(store, conversation_id, user_id));
        TESSARIN_TRY_ASSIGN(GroupState group, require_group_state(store, conversation_id));
        // Removing someone who was not a member changes nothing, so the epoch stays and no save is
        // made.
        if (removed) {
          reset_group_epoch(group);
          TESSARIN_TRY_VOID(
              save_group_state(store, group, store::dek_keyring(state_, credentials_)));
        }
        return MemberUnaccepted{removed, group.group_epoch, removed,
                                accepted_members(store, conversation_id)};
      });
}

CryptoResult<SkdmTargets> GroupEngine::list_skdm_targets(const GroupSkdmTargetsRequest& request) {
  return store::with_open_store(state_, [&](store::LocalStore& store) -> CryptoResult<SkdmTargets> {
    TESSARIN_TRY_ASSIGN(GroupState group, require_group_state(store, request.conversation_id));
    // A missing exclusion list is treated as an empty one.
    const std::vector<std::string> excluded =
        request.exclude_user_ids.value_or(std::vector<std::string>{});
    std::vector<std::string> targets;
    for (auto& id : accepted_members(store, request.conversation_id)) {
      // The local user is left out because a sender does not distribute its key to itself;
      // create_skdm_for_targets refuses that id too. With local user "me", members c, a, me, b and
      // b excluded, the answer is a, c.
      if (id == group.local_user_id) continue;
      if (std::find(excluded.begin(), excluded.end(), id) != excluded.end()) continue;
      targets.push_back(std::move(id));
    }
    // Sorting gives the caller the same order whatever order the membership list has.
    std::sort(targets.begin(), targets.end());
    return SkdmTargets{std::move(targets), group.group_epoch};
  });
}

CryptoResult<void> GroupEngine::assert_skdm_target(const std::string& conversation_id,
                                                   const std::string& user_id) {
  return store::with_open_store(state_, [&](store::LocalStore& store) -> CryptoResult<void> {
    // Looks at membership alone and loads no group state. The local user is not singled out here,
    // as it is in list_skdm_targets.
    if (!is_accepted_member(store, conversation_id, user_id)) {
      return fail(CryptoError::member_not_accepted(user_id));
    }
    return {};
  });
}

}  // namespace tessarin::group
