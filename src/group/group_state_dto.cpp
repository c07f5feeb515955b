/*
 * Builds the JSON object that describes one group state, joining the state's own fields with the
 * accepted members looked up in the store. Of each remote chain only the sender id is copied,
 * never its key.
 */
#include "group/command_support.h"
#include "group/membership.h"

namespace tessarin::group {

json::Ordered build_group_state_dto(const store::LocalStore& store, const GroupState& state,
                                    bool own_key_just_minted) {
  json::Ordered remote_ids = json::Ordered::array();
  for (const auto& [sender, chain] : state.remotes) remote_ids.push_back(sender);
  json::Ordered dto = json::Ordered::object();
  dto["conversationId"] = state.conversation_id;
  dto["groupEpoch"] = state.group_epoch;
  dto["localUserId"] = state.local_user_id;
  dto["hasOwnSenderKey"] = state.own.has_value();
  dto["acceptedMemberIds"] = accepted_members(store, state.conversation_id);
  dto["remoteSenderIds"] = std::move(remote_ids);
  dto["ownKeyJustMinted"] = own_key_just_minted;
  // Clamping comes before the cast, so an oversized map reports kMaxCounter, not a wrapped number.
  dto["remoteCount"] =
      static_cast<std::uint32_t>(std::min<std::size_t>(state.remotes.size(), kMaxCounter));
  return dto;
}

}  // namespace tessarin::group
