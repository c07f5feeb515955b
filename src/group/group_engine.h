// The group sender-key engine behind the crypto_group_* commands. Each call owns its whole
// opening: the readiness check of the local store, the "local store mutex" for the work on the
// store, and the "skdm mutex" (never held together with another mutex) for the pending
// distribution payloads. Calls that save a group state tell the credential store the store's
// key after every verified save.
#pragma once

#include <string>
#include <vector>

#include "crypto/crypto_error.h"
#include "group/answers.h"
#include "group/group_crypto_state.h"
#include "group/requests.h"
#include "platform/credentials/credential_store.h"

namespace tessarin::group {

class GroupEngine {
 public:
  GroupEngine(GroupCryptoState& state, platform::CredentialStore& credentials)
      : state_(state), credentials_(credentials) {}

  // Group state.
  crypto::CryptoResult<GroupStateDto> init(const GroupInitRequest& request);
  crypto::CryptoResult<GroupStateDto> get_state(const std::string& conversation_id);
  crypto::CryptoResult<GroupStateDto> reset_epoch(const std::string& conversation_id);
  crypto::CryptoResult<GroupWiped> wipe_local(const std::string& conversation_id);
  // The conversation ids of the stored group states, sorted.
  crypto::CryptoResult<std::vector<std::string>> list_local_ids();

  // Members.
  crypto::CryptoResult<MemberAccepted> accept_member(const GroupAcceptMemberRequest& request);
  crypto::CryptoResult<MembersSoftAccepted> soft_accept_members(
      const GroupSoftAcceptMembersRequest& request);
  crypto::CryptoResult<MemberUnaccepted> unaccept_member(const std::string& conversation_id,
                                                         const std::string& user_id);
  crypto::CryptoResult<SkdmTargets> list_skdm_targets(const GroupSkdmTargetsRequest& request);
  crypto::CryptoResult<void> assert_skdm_target(const std::string& conversation_id,
                                                const std::string& user_id);

  // Sender-key distribution.
  crypto::CryptoResult<SkdmCreated> create_skdm_for_targets(
      const CreateSkdmForTargetsRequest& request);
  crypto::CryptoResult<SkdmSealed> seal_skdm(const SealSkdmRequest& request);
  crypto::CryptoResult<SkdmProcessed> process_skdm_sealed(const ProcessSkdmSealedRequest& request);

  // "TSK1" group messages.
  crypto::CryptoResult<GroupEncrypted> encrypt(const GroupEncryptRequest& request);
  crypto::CryptoResult<GroupDecrypted> decrypt(const GroupDecryptRequest& request);

 private:
  GroupCryptoState& state_;
  platform::CredentialStore& credentials_;
};

}  // namespace tessarin::group
