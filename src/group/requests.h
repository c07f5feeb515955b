// Request records of the group sender-key commands.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/record_fields.h"

namespace tessarin::group {

// Neither id may be empty, or init_group refuses the request. The member list may leave out the
// local user, whom init_group then adds.
struct GroupInitRequest {
  std::string conversation_id;
  std::string local_user_id;
  std::vector<std::string> initial_member_ids;
  // Used only when the conversation has no stored state yet; a group that exists keeps its epoch.
  std::optional<std::uint64_t> initial_epoch;
  TESSARIN_RECORD_FIELDS(GroupInitRequest, (conversation_id, "conversationId"),
                         (local_user_id, "localUserId"), (initial_member_ids, "initialMemberIds"),
                         (initial_epoch, "initialEpoch"));
};

struct GroupAcceptMemberRequest {
  std::string conversation_id;
  std::string user_id;
  TESSARIN_RECORD_FIELDS(GroupAcceptMemberRequest, (conversation_id, "conversationId"),
                         (user_id, "userId"));
};

struct GroupSkdmTargetsRequest {
  std::string conversation_id;
  std::optional<std::vector<std::string>> exclude_user_ids;
  TESSARIN_RECORD_FIELDS(GroupSkdmTargetsRequest, (conversation_id, "conversationId"),
                         (exclude_user_ids, "excludeUserIds"));
};

// The list must not be empty, and each target must be an accepted member other than the local
// user. Duplicates collapse: "b", "a", "b" is answered as "a", "b".
struct CreateSkdmForTargetsRequest {
  std::string conversation_id;
  std::vector<std::string> target_user_ids;
  TESSARIN_RECORD_FIELDS(CreateSkdmForTargetsRequest, (conversation_id, "conversationId"),
                         (target_user_ids, "targetUserIds"));
};

struct SealSkdmRequest {
  // The skdmHandle that crypto_group_create_skdm_for_targets returned. Sealing does not use it up,
  // so one handle serves several targets, one request each.
  std::string skdm_handle;
  std::string session_handle;
  std::string target_user_id;
  // True: the advanced pairwise session waits for the store's next commit; the caller commits
  // before it sends the sealed text. Absent or null: false (durable when the command answers).
  std::optional<bool> write_at_commit;
  TESSARIN_RECORD_FIELDS(SealSkdmRequest, (skdm_handle, "skdmHandle"),
                         (session_handle, "sessionHandle"), (target_user_id, "targetUserId"),
                         (write_at_commit, "writeAtCommit"));
};

// The conversation id is compared with the one inside the opened payload, and a difference is
// reported as an invalid distribution message.
struct ProcessSkdmSealedRequest {
  std::string conversation_id;
  std::string session_handle;
  std::string ciphertext_b64;
  TESSARIN_RECORD_FIELDS(ProcessSkdmSealedRequest, (conversation_id, "conversationId"),
                         (session_handle, "sessionHandle"), (ciphertext_b64, "ciphertextB64"));
};

struct GroupEncryptRequest {
  std::string conversation_id;
  std::string plaintext;
  TESSARIN_RECORD_FIELDS(GroupEncryptRequest, (conversation_id, "conversationId"),
                         (plaintext, "plaintext"));
};

struct GroupDecryptRequest {
  // Selects the chain to open the message with and is also passed to open_group_message, so it
  // must be the sender's exact user id.
  std::string conversation_id;
  std::string sender_user_id;
  std::string ciphertext_b64;
  // Optional early check against the local epoch. When it is absent, only the epoch in the message
  // header is compared.
  std::optional<std::uint64_t> group_epoch;
  TESSARIN_RECORD_FIELDS(GroupDecryptRequest, (conversation_id, "conversationId"),
                         (sender_user_id, "senderUserId"), (ciphertext_b64, "ciphertextB64"),
                         (group_epoch, "groupEpoch"));
};

struct GroupSoftAcceptMembersRequest {
  std::string conversation_id;
  std::vector<std::string> user_ids;
  TESSARIN_RECORD_FIELDS(GroupSoftAcceptMembersRequest, (conversation_id, "conversationId"),
                         (user_ids, "userIds"));
};

}  // namespace tessarin::group
