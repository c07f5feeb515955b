// What the group command handlers share: the answer of a CryptoError, the hold of the open
// store under the "local store mutex", I/O error texts and the group state summary.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>

#include "common/command.h"
#include "common/named_mutex.h"
#include "crypto/crypto_error.h"
#include "group/group_crypto_state.h"
#include "group/sender_chain.h"
#include "store/local_store.h"

namespace tessarin::group {

// The command's answer: the value, or the error's command text.
inline CommandAnswer to_answer(crypto::CryptoResult<json::Ordered> result) {
  if (!result.ok()) return fail(result.error().command_text());
  return std::move(result).value();
}

// Holds the "local store mutex" for the life of the object; `store()` is the open store or none
// when it was closed meanwhile.
class StoreHold {
 public:
  explicit StoreHold(GroupCryptoState& state) : lock_(state.local_store_mutex), state_(state) {}
  store::LocalStore* store() {
    return state_.local_store.has_value() ? &*state_.local_store : nullptr;
  }

 private:
  NamedLock lock_;
  GroupCryptoState& state_;
};

// GroupStateDto: conversationId, groupEpoch, localUserId, hasOwnSenderKey, acceptedMemberIds,
// remoteSenderIds, ownKeyJustMinted, remoteCount.
json::Ordered build_group_state_dto(const store::LocalStore& store, const GroupState& state,
                                    bool own_key_just_minted);

}  // namespace tessarin::group
