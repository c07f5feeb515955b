// Answer records of the group sender-key commands, written as JSON in declaration order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/record_fields.h"
#include "common/secure_bytes.h"

namespace tessarin::group {

// Members appear twice in these records, once as fields and once as pairs of member and JSON name.
// A new field needs both, or it never reaches the JSON.
struct GroupStateDto {
  std::string conversation_id;
  std::uint64_t group_epoch = 0;
  std::string local_user_id;
  bool has_own_sender_key = false;
  std::vector<std::string> accepted_member_ids;
  std::vector<std::string> remote_sender_ids;
  // Handed to build_group_state_dto as a separate argument, since it tells what the current call
  // did and not what the stored group state holds.
  bool own_key_just_minted = false;
  // A field of its own: the record does not compute it from remote_sender_ids, so the code that
  // fills the record has to set both.
  std::uint32_t remote_count = 0;
  TESSARIN_RECORD_FIELDS(GroupStateDto, (conversation_id, "conversationId"),
                         (group_epoch, "groupEpoch"), (local_user_id, "localUserId"),
                         (has_own_sender_key, "hasOwnSenderKey"),
                         (accepted_member_ids, "acceptedMemberIds"),
                         (remote_sender_ids, "remoteSenderIds"),
                         (own_key_just_minted, "ownKeyJustMinted"), (remote_count, "remoteCount"));
};

// The ciphertext is carried as text because JSON has no type for raw bytes.
struct GroupEncrypted {
  std::string ciphertext_b64;
  std::uint64_t group_epoch = 0;
  std::string content_type;
  TESSARIN_RECORD_FIELDS(GroupEncrypted, (ciphertext_b64, "ciphertextB64"),
                         (group_epoch, "groupEpoch"), (content_type, "contentType"));
};

// status: "ok", "epoch_mismatch", "sender_key_missing" or "decrypt_failed".
struct GroupDecrypted {
  // Starts empty, which is none of the four values above, so the code that fills the record must
  // set it in every outcome.
  std::string status;
  // Optional, so that a message with empty text can be told from an answer that has no text at
  // all.
  std::optional<SecureString> plaintext;
  std::uint64_t group_epoch = 0;
  // This and got_epoch start unset rather than at 0, because 0 is also the starting value of
  // group_epoch and would look like a real epoch.
  std::optional<std::uint64_t> expected_epoch;
  std::optional<std::uint64_t> got_epoch;
  TESSARIN_RECORD_FIELDS(GroupDecrypted, (status, "status"), (plaintext, "plaintext"),
                         (group_epoch, "groupEpoch"), (expected_epoch, "expectedEpoch"),
                         (got_epoch, "gotEpoch"));
};

// The flags start false, so an outcome that is not set explicitly reads as "nothing changed".
struct MemberAccepted {
  bool newly_accepted = false;
  std::uint64_t group_epoch = 0;
  bool epoch_reset = false;
  std::vector<std::string> accepted_member_ids;
  bool has_own_sender_key = false;
  TESSARIN_RECORD_FIELDS(MemberAccepted, (newly_accepted, "newlyAccepted"),
                         (group_epoch, "groupEpoch"), (epoch_reset, "epochReset"),
                         (accepted_member_ids, "acceptedMemberIds"),
                         (has_own_sender_key, "hasOwnSenderKey"));
};

// Covers several members at once, hence a count in place of the single newlyAccepted flag. It has
// no epochReset field, so a caller can compare only groupEpoch.
struct MembersSoftAccepted {
  std::uint64_t group_epoch = 0;
  std::vector<std::string> accepted_member_ids;
  std::uint32_t newly_accepted_count = 0;
  TESSARIN_RECORD_FIELDS(MembersSoftAccepted, (group_epoch, "groupEpoch"),
                         (accepted_member_ids, "acceptedMemberIds"),
                         (newly_accepted_count, "newlyAcceptedCount"));
};

// A record with removed left false still carries the epoch and the member list, so the caller
// needs no second call to learn them.
struct MemberUnaccepted {
  bool removed = false;
  std::uint64_t group_epoch = 0;
  bool epoch_reset = false;
  std::vector<std::string> accepted_member_ids;
  TESSARIN_RECORD_FIELDS(MemberUnaccepted, (removed, "removed"), (group_epoch, "groupEpoch"),
                         (epoch_reset, "epochReset"), (accepted_member_ids, "acceptedMemberIds"));
};

struct SkdmTargets {
  std::vector<std::string> user_ids;
  std::uint64_t group_epoch = 0;
  TESSARIN_RECORD_FIELDS(SkdmTargets, (user_ids, "userIds"), (group_epoch, "groupEpoch"));
};

// Names the new payload by its handle only. The payload itself stays among the pending ones in the
// group crypto state and is not part of the answer.
struct SkdmCreated {
  std::string skdm_handle;
  std::uint64_t group_epoch = 0;
  std::string conversation_id;
  std::vector<std::string> target_user_ids;
  TESSARIN_RECORD_FIELDS(SkdmCreated, (skdm_handle, "skdmHandle"), (group_epoch, "groupEpoch"),
                         (conversation_id, "conversationId"), (target_user_ids, "targetUserIds"));
};

// Holds a single target, while SkdmCreated lists them all: a payload created for three users leads
// to three of these records, one for each recipient.
struct SkdmSealed {
  std::string ciphertext_b64;
  std::uint64_t group_epoch = 0;
  std::string conversation_id;
  std::string target_user_id;
  TESSARIN_RECORD_FIELDS(SkdmSealed, (ciphertext_b64, "ciphertextB64"), (group_epoch, "groupEpoch"),
                         (conversation_id, "conversationId"), (target_user_id, "targetUserId"));
};

// Here ok starts true, while the other flags in these records start false: a default record reads
// as processed with no epoch adopted.
struct SkdmProcessed {
  bool ok = true;
  std::uint64_t group_epoch = 0;
  std::string sender_user_id;
  bool epoch_adopted = false;
  TESSARIN_RECORD_FIELDS(SkdmProcessed, (ok, "ok"), (group_epoch, "groupEpoch"),
                         (sender_user_id, "senderUserId"), (epoch_adopted, "epochAdopted"));
};

// Two flags rather than one, so that the answer can report either part of the wipe without the
// other.
struct GroupWiped {
  std::string conversation_id;
  bool deleted_blob = false;
  bool cleared_membership = false;
  TESSARIN_RECORD_FIELDS(GroupWiped, (conversation_id, "conversationId"),
                         (deleted_blob, "deletedBlob"), (cleared_membership, "clearedMembership"));
};

}  // namespace tessarin::group
