// Applying a received sender-key distribution payload to the local group state: a newer epoch
// is adopted (every chain replaced), the sender's chain is installed (never moved back to a
// lower counter within one epoch), the sender becomes an accepted member, and the state is
// saved. Holds the "local store mutex" from start to end.
#pragma once

#include <cstdint>
#include <string>

#include "crypto/crypto_error.h"
#include "group/group_crypto_state.h"
#include "group/skdm_payload.h"
#include "platform/credentials/credential_store.h"

namespace tessarin::group {

struct SkdmApplied {
  std::string sender_user_id;
  std::uint64_t group_epoch = 0;
  bool epoch_adopted = false;
};

crypto::CryptoResult<SkdmApplied> apply_skdm(GroupCryptoState& state,
                                             platform::CredentialStore& credentials,
                                             const std::string& conversation_id,
                                             const SkdmPayload& payload);

// "skdm_" followed by a random version-4 UUID in lower-case hyphenated form.
std::string new_skdm_handle();

}  // namespace tessarin::group
