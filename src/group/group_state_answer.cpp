/*
 * Flattens one group state and its conversation's accepted members into the answer DTO. Sender
 * chains are reduced to ids and a presence flag, so no chain key enters it.
 */
#include "group/group_state_answer.h"

#include <algorithm>

#include "group/membership.h"

namespace tessarin::group {

GroupStateDto group_state_answer(const store::LocalStore& store, const GroupState& state,
                                 bool own_key_just_minted) {
  GroupStateDto answer;
  answer.conversation_id = state.conversation_id;
  answer.group_epoch = state.group_epoch;
  answer.local_user_id = state.local_user_id;
  answer.has_own_sender_key = state.own.has_value();
  answer.accepted_member_ids = accepted_members(store, state.conversation_id);
  for (const auto& [sender, chain] : state.remotes) answer.remote_sender_ids.push_back(sender);
  answer.own_key_just_minted = own_key_just_minted;
  // The size is clamped before it is narrowed, since a bare cast would wrap a count too large for
  // 32 bits.
  answer.remote_count =
      static_cast<std::uint32_t>(std::min<std::size_t>(state.remotes.size(), kMaxCounter));
  return answer;
}

}  // namespace tessarin::group
