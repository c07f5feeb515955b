/*
 * Applies a payload to a loaded copy of the group, so a rejected payload leaves the stored state
 * untouched. The epoch is settled first, because it decides whether the held chains still count,
 * and then the sender's chain is installed. Membership is written before the group state.
 */
#include "group/skdm_apply.h"

#include <array>

#include "common/uuid.h"
#include "group/group_state_file.h"
#include "group/membership.h"
#include "store/store_hold.h"

namespace tessarin::group {

using crypto::CryptoError;

crypto::CryptoResult<SkdmApplied> apply_skdm(GroupCryptoState& state,
                                             platform::CredentialStore& credentials,
                                             const std::string& conversation_id,
                                             const SkdmPayload& payload) {
  store::StoreHold hold(state);
  store::LocalStore* store = hold.store();
  if (store == nullptr) return fail(CryptoError::local_store_not_initialized());
  TESSARIN_TRY_ASSIGN(std::optional<GroupState> loaded, load_group_state(*store, conversation_id));
  if (!loaded.has_value()) return fail(CryptoError::group_not_initialized(conversation_id));
  GroupState& group = *loaded;
  if (payload.v != 1 || payload.type != "skdm" ||
      payload.conversation_id != group.conversation_id) {
    return fail(CryptoError::invalid_skdm());
  }

  const std::uint64_t epoch_before = group.group_epoch;
  const std::uint64_t epoch = payload.group_epoch;
  // With local epoch 3, a payload for 5 moves the group to 5 and drops all chains of epoch 3,
  // while a payload for 2 is refused.
  if (epoch > epoch_before) {
    group.group_epoch = epoch;
    group.remotes.clear();
    mint_own_sender_chain(group);
  } else if (epoch < epoch_before) {
    return fail(CryptoError::group_epoch_mismatch(epoch_before, epoch));
  }

  // A payload from the local user can still raise the epoch, but it installs no remote chain and
  // changes no membership.
  const bool from_self = payload.sender_user_id == group.local_user_id;
  if (!from_self) {
    auto held = group.remotes.find(payload.sender_user_id);
    // Within one epoch, a held counter of 7 outlives a payload with 4, while a payload with 7 or
    // more replaces the chain.
    const bool keep_held =
        epoch == epoch_before && held != group.remotes.end() && held->second.n > payload.chain_n;
    if (!keep_held) {
      TESSARIN_TRY_ASSIGN(Key32 key, decode_key_b64(payload.chain_key_b64.str()));
      SenderChain& chain = group.remotes[payload.sender_user_id];
      chain.chain_key = key;
      chain.n = payload.chain_n;
    }
  }
  // Compared with the epoch read at the start, because the group's own field may already have been
  // raised.
  const bool adopted = epoch > epoch_before;
  if (!from_self) {
    TESSARIN_TRY_VOID(accept_group_member(*store, conversation_id, payload.sender_user_id));
  }
  TESSARIN_TRY_VOID(save_group_state(*store, group, store::dek_keyring(state, credentials),
                                     GroupWrite::kAtCommit));
  return SkdmApplied{payload.sender_user_id, group.group_epoch, adopted};
}

std::string new_skdm_handle() {
  std::array<std::uint8_t, 16> b{};
  crypto::random_bytes(b);
  return "skdm_" + uuid_v4_text(b);
}

}  // namespace tessarin::group
