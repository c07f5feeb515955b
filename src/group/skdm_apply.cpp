#include "group/skdm_apply.h"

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
  TRY_ASSIGN(std::optional<GroupState> loaded, load_group_state(*store, conversation_id));
  if (!loaded.has_value()) return fail(CryptoError::group_not_initialized(conversation_id));
  GroupState& group = *loaded;
  if (payload.v != 1 || payload.type != "skdm" ||
      payload.conversation_id != group.conversation_id) {
    return fail(CryptoError::invalid_skdm());
  }

  const std::uint64_t epoch_before = group.group_epoch;
  const std::uint64_t epoch = payload.group_epoch;
  if (epoch > epoch_before) {
    group.group_epoch = epoch;
    group.remotes.clear();
    mint_own_sender_chain(group);
  } else if (epoch < epoch_before) {
    return fail(CryptoError::group_epoch_mismatch(epoch_before, epoch));
  }

  const bool from_self = payload.sender_user_id == group.local_user_id;
  if (!from_self) {
    auto held = group.remotes.find(payload.sender_user_id);
    const bool keep_held =
        epoch == epoch_before && held != group.remotes.end() && held->second.n > payload.chain_n;
    if (!keep_held) {
      TRY_ASSIGN(Key32 key, decode_key_b64(payload.chain_key_b64.str()));
      SenderChain& chain = group.remotes[payload.sender_user_id];
      chain.chain_key = key;
      chain.n = payload.chain_n;
    }
  }
  const bool adopted = epoch > epoch_before;
  if (!from_self) {
    TRY_VOID(accept_group_member(*store, conversation_id, payload.sender_user_id));
  }
  TRY_VOID(save_group_state(*store, group, store::dek_keyring(state, credentials)));
  return SkdmApplied{payload.sender_user_id, group.group_epoch, adopted};
}

std::string new_skdm_handle() {
  std::uint8_t b[16];
  crypto::random_bytes(b);
  b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "skdm_";
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    out.push_back(kHex[b[i] >> 4]);
    out.push_back(kHex[b[i] & 0x0F]);
  }
  return out;
}

}  // namespace tessarin::group
